/*
 * Builds the page on which a range of days is evaluated, shown, saved and exported, with a row for
 * backups below. The evaluation on show, m_report, is the centre: generate and pickSaved set it,
 * showReport draws it, and saving and exporting read it, so edits in the form have no effect on it
 * until the next generate. updateControls derives the buttons' state from the form, the stores and
 * m_busy, and has to run after a change to any of them. The coroutines hold a QPointer to the
 * page, because it may be destroyed while they wait.
 */
#include "EvaluationsPage.h"

#include "core/BackupStore.h"
#include "core/Dates.h"
#include "feeds/EnergyMath.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "reports/ReportStore.h"
#include "ui/CSVDocument.h"
#include "ui/EnergyPalette.h"
#include "ui/EnergyText.h"
#include "ui/views/ExportFile.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

using Style::TextStyle;

namespace {

const QString placeholderText =
    QStringLiteral("Gespeicherte Auswertungen bleiben auch nach einer Aktualisierung unverändert.");
const QString tableNote = QStringLiteral(
    "Alle Werte in kWh. — = unbekannt; * = unvollständige PV-Daten. Rest = PV minus Wallbox, kein gemessener "
    "Hausverbrauch. Die Vorschau und Exporte verwenden diesen festen Datenstand; Änderungen oben werden erst "
    "mit "
    "„Auswertung erzeugen“ übernommen.");
const QString backupNote = QStringLiteral("Quell-JSON, Zählerstände, Ablesezeiträume und gespeicherte "
                                          "Auswertungen. Automatisch nach Aktualisierungen "
                                          "und Änderungen; ältere Sicherungen bleiben erhalten.");
const QString driveNote = QStringLiteral(
    "Eine Kopie auf demselben Rechner schützt nicht vor einem Laufwerksausfall. Über „Sicherung "
    "exportieren“ kannst "
    "du eine vollständige JSON-Sicherung auf einem anderen Datenträger ablegen.");

struct FileKind
{
    QString suffix;
    QString filter;
};

// Unknown text falls through to CSV, just as in prepareExport, so the suffix fits the bytes. The
// two chains must be changed together.
FileKind fileKind(const QString& format)
{
    if (format == QStringLiteral("JSON"))
        return {QStringLiteral("json"), QStringLiteral("JSON-Datei (*.json)")};
    if (format == QStringLiteral("HTML"))
        return {QStringLiteral("html"), QStringLiteral("HTML-Seite (*.html)")};
    return {QString::fromLatin1(CSVDocument::fileSuffix), QStringLiteral("CSV-Datei (*.csv)")};
}

// The picked day with the time of day the value had, so the comparison of
// the two values keeps what the user sees.
QDateTime withDay(const QDateTime& instant, QDate day)
{
    // Read in the zone in which the result is built; a UTC clock time would shift the value by the
    // zone's offset.
    const QTime time = Dates::inZone(instant).time();
    // Moving 02:30 to the day on which 02:00 to 03:00 is skipped can give an invalid value here;
    // the first pass of the loop then tries 03:30.
    QDateTime result(day, time, Dates::timeZone());
    // A time the clocks skip that day (the spring change) is read as the same
    // time after the change; invalid, it would compare as earlier than any day.
    for (int hours = 1; !result.isValid() && hours <= 2; ++hours)
        result = QDateTime(day, time.addSecs(hours * 3600), Dates::timeZone());
    return result;
}

} // namespace

QString EvaluationsPage::timeText(const QDateTime& instant)
{
    return Dates::locale().toString(Dates::inZone(instant), QStringLiteral("d. MMM yyyy, HH:mm"));
}

QString EvaluationsPage::statusLine(const SourceState& state)
{
    QString standing;
    // The first match wins: a retirement note hides a missing reading, and a missing reading hides
    // the cached flag.
    if (const auto note = state.source.retirementNote())
        standing = *note;
    else if (!state.reading)
        standing = QStringLiteral("keine Daten");
    else
        standing = state.cached ? QStringLiteral("lokal/offline") : QStringLiteral("online");
    const QString fetched = state.fetched ? timeText(*state.fetched) : QStringLiteral("Startdaten");
    return state.source.title() + QStringLiteral(": ") + standing + QStringLiteral(" · ") + fetched +
           QStringLiteral(" · ") + state.message;
}

// The stores are held by reference and must outlive the page. Widgets come first and the first
// refresh last, because updateControls reaches into the form, the report section and the backup
// row alike.
EvaluationsPage::EvaluationsPage(FeedStore& feeds, ReportStore& reports, MeterStore& meter,
                                 BackupStore& backups, QWidget* parent)
    : QScrollArea(parent), m_feeds(feeds), m_reports(reports), m_meter(meter), m_backups(backups),
      m_data(feeds.data())
{
    setObjectName(QStringLiteral("evaluationsPage"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_through = now;
    // Counted in the zone's calendar, so both ends have the same clock time; from 29 February it
    // lands on 28 February.
    m_from = Dates::inZone(now).addYears(-1);

    QVBoxLayout* column = Style::scrollPage(this, 16);
    QWidget* body = column->parentWidget();
    column->addWidget(Style::label(QStringLiteral("Auswertungen"), TextStyle::largeTitle, body));
    column->addWidget(Style::secondaryLabel(
        QStringLiteral("Zeitraum auswerten · Datenstand speichern · CSV, JSON oder HTML exportieren"),
        TextStyle::body, body));
    buildForm(column, body);

    // Read once: the store sets its error while it is constructed and has no signal for it.
    m_storeError = Style::named(Style::label(m_reports.error().value_or(QString()), TextStyle::body, body),
                                "reportStoreError");
    Style::setTextColor(m_storeError, EnergyPalette::consumption());
    m_storeError->setVisible(m_reports.error().has_value());
    column->addWidget(m_storeError);

    // Takes the place of the report section while there is no evaluation; showReport switches
    // between the two.
    m_placeholder = new QFrame(body);
    m_placeholder->setObjectName(QStringLiteral("reportPlaceholder"));
    auto* empty = new QVBoxLayout(m_placeholder);
    empty->setAlignment(Qt::AlignCenter);
    QLabel* emptyTitle =
        Style::label(QStringLiteral("Auswertung erstellen oder öffnen"), TextStyle::title3, m_placeholder);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    QLabel* emptyText = Style::secondaryLabel(placeholderText, TextStyle::body, m_placeholder);
    emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyText);
    m_placeholder->setMinimumHeight(220);
    column->addWidget(m_placeholder, 1);

    m_reportSection = new QWidget(body);
    m_reportSection->setObjectName(QStringLiteral("reportSection"));
    auto* report = new QVBoxLayout(m_reportSection);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(16);
    m_heading = Style::named(Style::label(QString(), TextStyle::title2, m_reportSection), "reportHeading");
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    report->addWidget(m_heading);
    m_summary =
        Style::named(Style::secondaryLabel(QString(), TextStyle::body, m_reportSection), "reportSummary");
    report->addWidget(m_summary);
    report->addWidget(Style::secondaryLabel(tableNote, TextStyle::caption, m_reportSection));

    // Six columns, one fewer than the HTML export: incomplete PV data is marked by a star in the
    // total column instead of a status column.
    m_table = new QTableWidget(0, 6, m_reportSection);
    m_table->setObjectName(QStringLiteral("reportTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Zeitraum"), QStringLiteral("PV Haus"),
                                        QStringLiteral("PV Atelier"), QStringLiteral("PV gesamt"),
                                        QStringLiteral("Wallboxen"), QStringLiteral("Rest")});
    m_table->setAlternatingRowColors(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setMinimumHeight(200);
    report->addWidget(m_table);

    auto* actions = new QHBoxLayout;
    m_save = Style::button(QStringLiteral("Auswertung speichern"), "reportSave", m_reportSection);
    // The empty callback is enough, since saveShown reports its own outcome in the message line.
    connect(m_save, &QPushButton::clicked, this, [this] { QCoro::connect(saveShown(), this, [] {}); });
    actions->addWidget(m_save);
    m_format = new QComboBox(m_reportSection);
    m_format->setObjectName(QStringLiteral("reportFormat"));
    m_format->setAccessibleName(QStringLiteral("Exportformat"));
    m_format->addItems({QStringLiteral("CSV"), QStringLiteral("JSON"), QStringLiteral("HTML")});
    m_format->setFixedWidth(180);
    actions->addWidget(m_format);
    QPushButton* exportButton =
        Style::button(QStringLiteral("Exportieren …"), "reportExport", m_reportSection);
    connect(exportButton, &QPushButton::clicked, this, &EvaluationsPage::prepareExport);
    actions->addWidget(exportButton);
    actions->addStretch(1);
    m_totals = Style::named(Style::label(QString(), TextStyle::body, m_reportSection), "reportTotals");
    m_totals->setWordWrap(false);
    actions->addWidget(m_totals);
    report->addLayout(actions);

    m_sources = new QWidget(m_reportSection);
    m_sources->setObjectName(QStringLiteral("reportSources"));
    m_sourceLines = new QVBoxLayout(m_sources);
    m_sourceLines->setContentsMargins(18, 0, 0, 0);
    report->addWidget(Style::disclosure(QStringLiteral("Quellenstand"), QStringLiteral("reportSourcesToggle"),
                                        m_sources, m_reportSection));
    report->addWidget(m_sources);
    column->addWidget(m_reportSection);

    m_messageLabel = Style::named(Style::label(QString(), TextStyle::callout, body), "reportMessage");
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messageLabel->setVisible(false);
    column->addWidget(m_messageLabel);

    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    buildBackupRow(column, body);
    column->addWidget(Style::secondaryLabel(driveNote, TextStyle::caption, body));
    column->addStretch(0);

    connect(&reports, &ReportStore::savedChanged, this, [this] {
        fillSavedPicker();
        updateControls();
    });
    connect(&reports, &ReportStore::savingChanged, this, &EvaluationsPage::updateControls);
    connect(&m_feeds, &FeedStore::rowsChanged, this, &EvaluationsPage::updateControls);

    // With no evaluation yet, showReport shows the placeholder and sets the initial state of the
    // buttons through updateControls.
    fillSavedPicker();
    showReport();
}

void EvaluationsPage::buildForm(QVBoxLayout* column, QWidget* body)
{
    auto* form = new QHBoxLayout;
    m_title = new QLineEdit(QStringLiteral("Energieauswertung"), body);
    m_title->setObjectName(QStringLiteral("reportTitle"));
    m_title->setPlaceholderText(QStringLiteral("Name der Auswertung"));
    m_title->setAccessibleName(QStringLiteral("Name der Auswertung"));
    form->addWidget(m_title, 1);

    const auto datePicker = [body, form](const QString& label, const char* name, QDate day) {
        form->addWidget(new QLabel(label, body));
        auto* picker = new QDateEdit(day, body);
        picker->setObjectName(QLatin1String(name));
        picker->setAccessibleName(label);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        form->addWidget(picker);
        return picker;
    };
    m_fromEdit = datePicker(QStringLiteral("Von"), "reportFrom", Dates::day(m_from));
    m_throughEdit = datePicker(QStringLiteral("Bis"), "reportThrough", Dates::day(m_through));
    // Connected after the picker has its first date, so building the form does not call
    // updateControls while other widgets are still missing.
    connect(m_fromEdit, &QDateEdit::dateChanged, this, [this](QDate day) {
        m_from = withDay(m_from, day);
        updateControls();
    });
    connect(m_throughEdit, &QDateEdit::dateChanged, this, [this](QDate day) {
        m_through = withDay(m_through, day);
        updateControls();
    });

    form->addWidget(new QLabel(QStringLiteral("Auflösung"), body));
    m_resolution = new QComboBox(body);
    m_resolution->setObjectName(QStringLiteral("reportResolution"));
    m_resolution->setAccessibleName(QStringLiteral("Auflösung"));
    // The enum value travels as item data, so generate depends on neither the order nor the text
    // of the entries.
    for (Resolution resolution : Resolution::allCases())
        m_resolution->addItem(resolution.rawValue(), int(Resolution::Value(resolution)));
    m_resolution->setCurrentIndex(m_resolution->findData(int(Resolution::month)));
    m_resolution->setFixedWidth(190);
    form->addWidget(m_resolution);
    column->addLayout(form);

    auto* actions = new QHBoxLayout;
    m_generate = Style::button(QStringLiteral("Auswertung erzeugen"), "reportGenerate", body);
    connect(m_generate, &QPushButton::clicked, this, &EvaluationsPage::generate);
    actions->addWidget(m_generate);
    m_rangeError = Style::named(
        Style::label(QStringLiteral("Von muss vor Bis liegen."), TextStyle::body, body), "reportRangeError");
    m_rangeError->setWordWrap(false);
    Style::setTextColor(m_rangeError, EnergyPalette::consumption());
    actions->addWidget(m_rangeError);
    QPushButton* whole = Style::button(QStringLiteral("Gesamter Zeitraum"), "reportWholeRange", body);
    connect(whole, &QPushButton::clicked, this, &EvaluationsPage::wholeRange);
    actions->addWidget(whole);
    actions->addStretch(1);
    actions->addWidget(new QLabel(QStringLiteral("Gespeichert"), body));
    m_savedPicker = new QComboBox(body);
    m_savedPicker->setObjectName(QStringLiteral("reportSaved"));
    m_savedPicker->setAccessibleName(QStringLiteral("Gespeichert"));
    m_savedPicker->setMaximumWidth(400);
    m_savedPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Fires for changes made by code too; fillSavedPicker and generate each keep pickSaved out in
    // their own way.
    connect(m_savedPicker, &QComboBox::currentIndexChanged, this, &EvaluationsPage::pickSaved);
    actions->addWidget(m_savedPicker);
    column->addLayout(actions);

    connect(m_title, &QLineEdit::textChanged, this, &EvaluationsPage::updateControls);
}

void EvaluationsPage::buildBackupRow(QVBoxLayout* column, QWidget* body)
{
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->addWidget(Style::label(QStringLiteral("Lokale Datensicherung"), TextStyle::headline, body));
    m_backupMessage =
        Style::named(Style::label(m_backups.backupMessage(), TextStyle::caption, body), "backupMessage");
    texts->addWidget(m_backupMessage);
    texts->addWidget(Style::secondaryLabel(backupNote, TextStyle::caption, body));
    row->addLayout(texts, 1);

    m_backupNow = Style::button(QStringLiteral("Jetzt sichern"), "backupNow", body);
    connect(m_backupNow, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_backups.backup(), this, [] {}); });
    row->addWidget(m_backupNow);
    QPushButton* folder = Style::button(QStringLiteral("Sicherungsordner"), "backupFolder", body);
    connect(folder, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_data.root() + QStringLiteral("/Sicherungen")));
    });
    row->addWidget(folder);
    m_backupExport = Style::button(QStringLiteral("Sicherung exportieren …"), "backupExport", body);
    connect(m_backupExport, &QPushButton::clicked, this,
            [this] { QCoro::connect(exportBackup(), this, [] {}); });
    row->addWidget(m_backupExport);
    column->addLayout(row);

    connect(&m_backups, &BackupStore::backupMessageChanged, m_backupMessage, &QLabel::setText);
    connect(&m_backups, &BackupStore::backingUpChanged, this, &EvaluationsPage::updateControls);
}

void EvaluationsPage::generate()
{
    // The feed states are turned into text now, so the evaluation keeps the standing at this
    // moment even when a feed is refreshed later.
    QStringList status;
    for (const SourceState& state : m_feeds.states())
        status << statusLine(state);
    const Resolution resolution = Resolution::Value(m_resolution->currentData().toInt());
    // Replaces the shown evaluation even if it was not saved. The new one has a fresh id, so
    // updateControls treats it as unsaved, even with the same settings as a saved one.
    m_report.emplace(m_title->text().trimmed(), m_from, m_through, resolution, m_feeds.rows(), status,
                     m_meter.readings());
    m_selected.reset();
    {
        // Index 0 is the prompt. With signals blocked, the change does not count as a choice by
        // the user.
        const QSignalBlocker quiet(m_savedPicker);
        m_savedPicker->setCurrentIndex(0);
    }
    showReport();
    setMessage(m_report->rows().isEmpty() ? QStringLiteral("Keine Energiedaten im gewählten Zeitraum.")
                                          : QStringLiteral("Auswertung erzeugt; noch nicht gespeichert."));
}

void EvaluationsPage::wholeRange()
{
    // The first and last element are taken as the ends, which relies on the rows being in
    // ascending date order.
    const QList<EnergyRow>& rows = m_feeds.rows();
    if (rows.isEmpty())
        return;
    // setDate runs the dateChanged handlers, which keep the old time of day in m_from and
    // m_through, and it runs none when the date is the same. That is why both values are assigned
    // again below; in between, the range can be reversed for a moment.
    m_fromEdit->setDate(rows.first().date);
    m_throughEdit->setDate(rows.last().date);
    // The rows' own dates: the start of their first and last day.
    m_from = Dates::startOfDay(rows.first().date);
    // The start of the last day is enough: EnergyReport compares days, so that day is still
    // included. With a single row both ends are equal, which updateControls accepts.
    m_through = Dates::startOfDay(rows.last().date);
    updateControls();
}

void EvaluationsPage::fillSavedPicker()
{
    // clear() and the first addItem() change the current index. Without the flag, pickSaved would
    // see the prompt at index 0 and reset m_selected before it is looked up below.
    m_fillingPicker = true;
    m_savedPicker->clear();
    // Carries no id, which is how pickSaved recognises it.
    m_savedPicker->addItem(QStringLiteral("Auswertung wählen"));
    for (const EnergyReport& saved : m_reports.saved())
        m_savedPicker->addItem(saved.title() + QStringLiteral(" · ") + timeText(saved.created()), saved.id());
    const int index = m_selected ? m_savedPicker->findData(*m_selected) : 0;
    // findData gives -1 when the id is no longer in the list; max turns that into 0, the prompt.
    m_savedPicker->setCurrentIndex(std::max(index, 0));
    m_fillingPicker = false;
}

void EvaluationsPage::pickSaved(int index)
{
    if (m_fillingPicker || index < 0)
        return;
    const QVariant id = m_savedPicker->itemData(index);
    if (!id.isValid()) {
        // No selection keeps the shown evaluation.
        m_selected.reset();
        return;
    }
    m_selected = id.toUuid();
    for (const EnergyReport& saved : m_reports.saved()) {
        if (saved.id() == *m_selected) {
            // A copy, so the page does not depend on the store's list, which save replaces.
            m_report = saved;
            break;
        }
    }
    showReport();
}

QCoro::Task<void> EvaluationsPage::saveShown()
{
    if (!m_report)
        co_return;
    QPointer<EvaluationsPage> self(this);
    ReportStore& reports = m_reports;
    BackupStore& backups = m_backups;
    // A copy, because the user may generate or pick another evaluation during the write.
    const EnergyReport report = *m_report;
    try {
        co_await reports.save(report);
    } catch (const std::exception& error) {
        if (self)
            self->setMessage(errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    // The selection is set before the refill, which looks it up. The refill keeps pickSaved quiet,
    // so it is called by hand to show the saved evaluation.
    m_selected = report.id();
    fillSavedPicker();
    pickSaved(m_savedPicker->currentIndex());
    setMessage(QStringLiteral("Auswertung lokal gespeichert."));
    // Bound to the backup store and not to the page, so the backup is not tied to the page's
    // lifetime. Its text arrives through backupMessageChanged.
    QCoro::connect(backups.backup(), &backups, [] {});
}

void EvaluationsPage::prepareExport()
{
    if (!m_report)
        return;
    const QString format = m_format->currentText();
    // The bytes are made before the dialog opens, so the file holds the evaluation shown at the
    // click, whatever is generated while the dialog is open.
    QByteArray bytes;
    try {
        if (format == QStringLiteral("JSON"))
            bytes = m_report->json();
        else if (format == QStringLiteral("HTML"))
            bytes = m_report->html().toUtf8();
        else
            bytes = CSVDocument{m_report->csv()}.bytes();
    } catch (const std::exception& error) {
        setMessage(errorText(error));
        return;
    }
    openSaveDialog(bytes, format, QStringLiteral("Enlumo-Auswertung-") + Dates::key(m_report->created()));
}

QCoro::Task<void> EvaluationsPage::exportBackup()
{
    // Guards against a second start; updateControls also disables the button while m_busy is set.
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<EvaluationsPage> self(this);
    // Taken before the first wait: the second call runs even if the page is gone by then, so it
    // must not go through a member.
    LocalData& data = m_data;
    // Stays empty when either step throws, which makes it the success flag after the wait.
    std::optional<QByteArray> envelope;
    QString failure;
    try {
        const QString snapshot = co_await data.backup();
        envelope = co_await data.backupExport(snapshot);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Busy covers gathering the data, not the time the save dialog is open. It ends on failure
    // too, or the button would stay disabled.
    setBusy(false);
    if (!envelope) {
        setMessage(QStringLiteral("Sicherungsexport fehlgeschlagen: ") + failure);
        co_return;
    }
    openSaveDialog(*envelope, QStringLiteral("JSON"),
                   QStringLiteral("Enlumo-Sicherung-") + Dates::key(QDateTime::currentDateTimeUtc()));
}

void EvaluationsPage::openSaveDialog(QByteArray bytes, const QString& format, const QString& filename)
{
    // One dialog serves every export: what was prepared last is written.
    if (m_dialog)
        m_dialog->close();
    // Kept in a member because the callback runs later, when a path is chosen, and writeExport
    // reads it then.
    m_document = std::move(bytes);
    const FileKind kind = fileKind(format);
    m_dialog = SaveDialog::open(this, QStringLiteral("Exportieren"), QStringLiteral("reportExportDialog"),
                                kind.suffix, kind.filter, filename,
                                [this](const QString& path) { writeExport(path); });
}

void EvaluationsPage::writeExport(const QString& path)
{
    // The lambda must not capture anything: it is gone when this method returns, while the
    // coroutine may still wait. Parameters taken by value are copied into the coroutine and live
    // as long as it does.
    auto writing = [](QPointer<EvaluationsPage> self, QString path, QByteArray bytes) -> QCoro::Task<void> {
        const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
        if (!self)
            co_return;
        self->setMessage(failure ? QStringLiteral("Export fehlgeschlagen: ") + *failure
                                 : QStringLiteral("Export gespeichert."));
    };
    // m_document is passed as a copy, so a later export can replace it while this write is
    // running.
    QCoro::connect(writing(QPointer<EvaluationsPage>(this), path, m_document), this, [] {});
}

void EvaluationsPage::showReport()
{
    m_placeholder->setVisible(!m_report);
    m_reportSection->setVisible(m_report.has_value());
    if (!m_report) {
        updateControls();
        return;
    }
    const EnergyReport& report = *m_report;
    m_heading->setText(report.title());
    m_summary->setText(Dates::key(report.from()) + QStringLiteral(" bis ") + Dates::key(report.through()) +
                       QStringLiteral(" · ") + report.resolution().rawValue() +
                       QStringLiteral(" · Datenstand ") + timeText(report.created()) + QStringLiteral(" · ") +
                       QString::number(report.rows().size()) + QStringLiteral(" Zeilen"));

    const QList<EnergyRow>& rows = report.rows();
    // Cuts surplus rows of a longer earlier evaluation; setItem below replaces the cells of the
    // rows that remain, and the table owns the items.
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const EnergyRow& row = rows[r];
        const auto cell = [&](int column, const QString& text, std::optional<QColor> color) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                               : Qt::AlignRight | Qt::AlignVCenter);
            if (color)
                item->setForeground(*color);
            m_table->setItem(r, column, item);
        };
        const std::optional<double> balance = row.balance();
        cell(0, report.resolution().label(row.date), std::nullopt);
        cell(1, energy(row.house), EnergyPalette::house());
        cell(2, energy(row.studio), EnergyPalette::studio());
        cell(3, energy(row.generation()) + (row.complete() ? QString() : QStringLiteral(" *")),
             EnergyPalette::generation());
        cell(4, energy(row.wallbox), EnergyPalette::wallbox());
        // An unknown balance takes the same colour as a positive one; -1.5 takes the consumption
        // colour, and 0 does not.
        cell(5, energy(balance),
             balance && *balance < 0 ? EnergyPalette::consumption() : EnergyPalette::generation());
    }

    // Unknown values are handed on as they are, so EnergyMath::sum decides how they count.
    QList<std::optional<double>> generation, wallbox;
    for (const EnergyRow& row : rows) {
        generation << row.generation();
        wallbox << row.wallbox;
    }
    m_totals->setText(QStringLiteral("PV gesamt: ") + energy(EnergyMath::sum(generation)) +
                      QStringLiteral(" kWh · Wallbox: ") + energy(EnergyMath::sum(wallbox)) +
                      QStringLiteral(" kWh"));

    // takeAt removes the item from the layout and leaves the widget a child of m_sources, so both
    // need deleting; otherwise old labels would stay visible.
    while (QLayoutItem* item = m_sourceLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : report.sourceStatus())
        m_sourceLines->addWidget(Style::label(line, TextStyle::caption, m_sources));
    updateControls();
}

void EvaluationsPage::updateControls()
{
    // Whole instants are compared. Both ends start with the same clock time and withDay carries it
    // along, so picking the same day twice normally gives equal instants, a valid one-day range.
    const bool reversed = m_from > m_through;
    m_rangeError->setVisible(reversed);
    // Four conditions: ends in order, a name that is not blank, feed rows to evaluate, and no
    // backup export in progress.
    m_generate->setEnabled(!reversed && !m_title->text().trimmed().isEmpty() && !m_feeds.rows().isEmpty() &&
                           !m_busy);

    const ReportStore& reports = m_reports;
    // Matched by id, not content: picking a saved evaluation counts as saved, while generating it
    // anew does not.
    bool saved = false;
    if (m_report) {
        for (const EnergyReport& candidate : reports.saved())
            saved = saved || candidate.id() == m_report->id();
    }
    m_save->setText(saved ? QStringLiteral("Gespeichert") : QStringLiteral("Auswertung speichern"));
    // Off while a write runs, when the evaluation is already stored, and when the file could not
    // be read; the store itself refuses a save in the first and last case.
    m_save->setEnabled(!reports.saving() && !saved && !reports.error());

    m_backupNow->setEnabled(!m_backups.backingUp());
    m_backupExport->setEnabled(!m_busy);
}

void EvaluationsPage::setMessage(const QString& message)
{
    m_message = message;
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
}

void EvaluationsPage::setBusy(bool busy)
{
    m_busy = busy;
    updateControls();
}
