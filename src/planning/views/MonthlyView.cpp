/*
 * Shows the stored monthly reports and lets the user switch their automation, make one for a
 * picked month and export one. The widgets are built once in the constructor; afterwards the
 * store's signals drive the show methods, so the store stays the source of what is displayed.
 * Store work runs in coroutines that hold a guarded store pointer and copies of their arguments
 * instead of the page. An export runs from exportReport, which prepares name and bytes, through a
 * save dialog to writeExport.
 */
#include "MonthlyView.h"

#include "MonthlySummaryPdf.h"
#include "core/Dates.h"
#include "platform/AppError.h"
#include "ui/views/ExportFile.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

struct FileKind
{
    QString suffix;
    QString filter;
};

// Suffix and filter for the save dialog. The cases mirror exportBytes: any name other than PDF or
// JSON means HTML, so a new format has to be added in both places and in the picker.
FileKind fileKind(const QString& format)
{
    if (format == QStringLiteral("PDF"))
        return {QStringLiteral("pdf"), QStringLiteral("PDF-Dokument (*.pdf)")};
    if (format == QStringLiteral("JSON"))
        return {QStringLiteral("json"), QStringLiteral("JSON-Datei (*.json)")};
    return {QStringLiteral("html"), QStringLiteral("HTML-Seite (*.html)")};
}

} // namespace

MonthlyView::MonthlyView(PlanningStore& store, PlanningStore::ReportSources sources, QWidget* parent)
    : QWidget(parent), m_store(store), m_sources(sources)
{
    setObjectName(QStringLiteral("monthlyView"));
    setAccessibleName(QStringLiteral("Monatsberichte"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* heading =
        Style::label(QStringLiteral("Gespeicherte Monatsberichte"), Style::TextStyle::title2, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setObjectName(QStringLiteral("monthlyHeading"));
    column->addWidget(heading);

    m_automatic =
        Style::toggle(QStringLiteral("Abgeschlossene Monate automatisch zusammenfassen (letzte 12 Monate)"),
                      QStringLiteral("monthlyAutomatic"), this);
    column->addWidget(m_automatic);

    QPushButton* save = Style::button(QStringLiteral("Berichtsautomatik speichern"),
                                      QStringLiteral("saveMonthlyAutomatic"), this);
    column->addWidget(save, 0, Qt::AlignLeft);

    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("monthlyControls"));
    auto* flow = new FlowLayout(controls);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* monthRow = new QWidget(controls);
    auto* monthLayout = new QHBoxLayout(monthRow);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    monthLayout->setSpacing(4);
    // Starts one month back from the store's current day, in the latest completed month. Qt clamps
    // the day where the shorter month lacks it: 31 March becomes 28 or 29 February.
    m_month = new QDateEdit(Dates::day(store.now()).addMonths(-1), monthRow);
    m_month->setObjectName(QStringLiteral("monthlyMonth"));
    m_month->setAccessibleName(QStringLiteral("Monat auswählen"));
    m_month->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_month->setCalendarPopup(true);
    auto* monthLabel = new QLabel(QStringLiteral("Monat auswählen"), monthRow);
    monthLabel->setBuddy(m_month);
    monthLayout->addWidget(monthLabel);
    monthLayout->addWidget(m_month);
    flow->addWidget(monthRow);
    m_make = Style::button(QStringLiteral("Bericht erstellen / aktualisieren"),
                           QStringLiteral("makeMonthlyReport"), controls);
    flow->addWidget(m_make);
    auto* formatRow = new QWidget(controls);
    auto* formatLayout = new QHBoxLayout(formatRow);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(4);
    m_format = new QComboBox(formatRow);
    m_format->setObjectName(QStringLiteral("monthlyFormat"));
    m_format->setAccessibleName(QStringLiteral("Export"));
    // These texts are also the keys that fileKind and exportBytes compare with. Renaming PDF or
    // JSON only here would make its export fall through to HTML.
    m_format->addItems({QStringLiteral("HTML"), QStringLiteral("PDF"), QStringLiteral("JSON")});
    auto* formatLabel = new QLabel(QStringLiteral("Export"), formatRow);
    formatLabel->setBuddy(m_format);
    formatLayout->addWidget(formatLabel);
    formatLayout->addWidget(m_format);
    flow->addWidget(formatRow);
    column->addWidget(controls);

    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("monthlyReports"));
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(8);
    column->addWidget(m_list);

    QLabel* caption = Style::secondaryLabel(
        QStringLiteral(
            "Berichte sind gespeicherte Momentaufnahmen. Nach ergänzten Messwerten den Monat erneut "
            "erstellen. Die Automatik ersetzt vorhandene Berichte nicht."),
        Style::TextStyle::caption, this);
    caption->setObjectName(QStringLiteral("monthlyCaption"));
    column->addWidget(caption);

    // The first fill has to be done by hand, since the store's signals only announce later
    // changes.
    showConfig();
    showBusy();
    showReports();

    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        // In memory only: the next save of the configuration writes it.
        PlanningConfig config = m_store.config();
        // setConfig takes a whole configuration, so one field is changed in a copy and the other
        // settings, such as the reminder time, are kept.
        config.monthlyReports = on;
        m_store.setConfig(config);
    });
    connect(&store, &PlanningStore::configChanged, this, &MonthlyView::showConfig);
    connect(&store, &PlanningStore::busyChanged, this, &MonthlyView::showBusy);
    connect(&store, &PlanningStore::reportsChanged, this, &MonthlyView::showReports);

    // The store outlives the page; the page may go while a task runs.
    connect(save, &QPushButton::clicked, this, [this] {
        // The coroutine lambda captures nothing on purpose. Parameters are copied into the
        // coroutine's frame, whereas captures would stay in the lambda object, which is gone as
        // soon as the click handler returns.
        auto saving = [](QPointer<PlanningStore> store,
                         PlanningStore::ReportSources sources) -> QCoro::Task<void> {
            if (!store)
                co_return;
            co_await store->save();
            // Checked again because the store may have been destroyed while the save was
            // suspended. Reports are caught up only after the save has finished; an exception from
            // it skips this step.
            if (store)
                co_await store->catchUpReports(sources);
        };
        // The page is only the context of the empty callback. If it is destroyed, the callback is
        // dropped and the task runs on.
        QCoro::connect(saving(QPointer<PlanningStore>(&m_store), m_sources), this, [] {});
    });
    connect(m_make, &QPushButton::clicked, this, [this] {
        auto making = [](QPointer<PlanningStore> store, QDate month,
                         PlanningStore::ReportSources sources) -> QCoro::Task<void> {
            if (store)
                co_await store->makeReport(month, sources);
        };
        // The date is read at the click, so changing the picker while the task runs does not
        // affect the report being made.
        QCoro::connect(making(QPointer<PlanningStore>(&m_store), m_month->date(), m_sources), this, [] {});
    });
}

QByteArray MonthlyView::exportBytes(const MonthlySummary& report, const QString& format)
{
    if (format == QStringLiteral("PDF"))
        return MonthlySummaryPdf::render(report);
    if (format == QStringLiteral("JSON"))
        return QJsonDocument(report.toJson()).toJson(QJsonDocument::Compact);
    return report.html().toUtf8();
}

void MonthlyView::showConfig()
{
    // Without the blocker, setChecked would emit toggled, and its handler would write the
    // configuration straight back to the store.
    const QSignalBlocker quiet(m_automatic);
    m_automatic->setChecked(m_store.config().monthlyReports);
}

// Only making a report is locked while the store is busy; saving the automation and exporting stay
// available.
void MonthlyView::showBusy()
{
    m_make->setEnabled(!m_store.busy());
}

// Rebuilds the whole list on each change. takeAt hands over the layout item but not the widget it
// holds, so both are deleted, and the loop ends when the layout returns null.
void MonthlyView::showReports()
{
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<MonthlySummary>& reports = m_store.reports();
    for (const MonthlySummary& report : reports) {
        auto* content = new QWidget(m_list);
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(18, 0, 0, 0);
        lines->setSpacing(10);
        for (qsizetype i = 0; i < report.lines.size(); ++i) {
            QLabel* line = Style::label(report.lines[i], Style::TextStyle::body, content);
            // Keeps QLabel from detecting markup in a report line and rendering it as rich text.
            line->setTextFormat(Qt::PlainText);
            line->setObjectName(QStringLiteral("monthlyLine.%1.%2").arg(report.month).arg(i));
            lines->addWidget(line);
        }
        QPushButton* exporting = Style::button(QStringLiteral("Exportieren"),
                                               QStringLiteral("exportMonthly.") + report.month, content);
        exporting->setAccessibleDescription(QStringLiteral("Monatsbericht ") + report.month);
        lines->addWidget(exporting, 0, Qt::AlignLeft);
        // Captures the month rather than the report, since the store's list may have changed by
        // the time of the click. The lookup then finds the report as currently stored; if the
        // month is gone, nothing happens.
        connect(exporting, &QPushButton::clicked, this, [this, month = report.month] {
            for (const MonthlySummary& shown : m_store.reports()) {
                if (shown.month == month) {
                    exportReport(shown);
                    return;
                }
            }
        });
        const QString title =
            report.month + QStringLiteral(" · erstellt ") + Dates::shortDateTime(report.created);
        m_listColumn->addWidget(
            Style::disclosureGroup(title, QStringLiteral("monthlyReport.") + report.month, content, m_list));
    }
    m_list->setVisible(!reports.isEmpty());
}

// Builds the bytes before any dialog opens. If that fails, the error goes to the store's message,
// no new dialog appears, and one that is already open stays with its earlier bytes.
void MonthlyView::exportReport(const MonthlySummary& report)
{
    m_name = QStringLiteral("Enlumo-") + report.month;
    const QString format = m_format->currentText();
    QByteArray bytes;
    try {
        bytes = exportBytes(report, format);
    } catch (const std::exception& error) {
        m_store.setMessage(errorText(error));
        return;
    }
    m_data = std::move(bytes);
    // One dialog at a time: what was prepared last is written.
    if (m_dialog)
        m_dialog->close();
    const FileKind kind = fileKind(format);
    // Held in a QPointer, which turns null when the dialog is deleted, so the close call of the
    // next export cannot reach a dead object.
    m_dialog = SaveDialog::open(this, QStringLiteral("Exportieren"), QStringLiteral("monthlyExportDialog"),
                                kind.suffix, kind.filter, m_name,
                                [this](const QString& path) { writeExport(path); });
}

// Runs once a path has been chosen. The bytes are passed by value, so another export may replace
// m_data while this write is still going on. Only a failure is reported; success leaves the
// store's message as it was.
void MonthlyView::writeExport(const QString& path)
{
    auto writing = [](QPointer<PlanningStore> store, QString path, QByteArray bytes) -> QCoro::Task<void> {
        const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
        if (store && failure)
            store->setMessage(*failure);
    };
    QCoro::connect(writing(QPointer<PlanningStore>(&m_store), path, m_data), this, [] {});
}
