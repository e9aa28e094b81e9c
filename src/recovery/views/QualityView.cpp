/*
 * Builds the page once and then keeps it current along two paths. The costly path runs from
 * recompute to prepare, which checks copies of the store data on the worker and puts the outcome
 * in m_findings. The cheap path is refresh, which redraws labels and rows from m_findings and the
 * stores without checking anything. The day filter and the export message need only the cheap
 * path, while a changed store or minimum deviation needs the costly one, which ends in refresh.
 * Display and export both take their findings from visible, so the CSV follows the filter on
 * screen.
 */
#include "QualityView.h"

#include "core/Dates.h"
#include "core/NumberText.h"
#include "feeds/FeedStore.h"
#include "meter/MeterStore.h"
#include "platform/ObservedSettings.h"
#include "recovery/QualityCheck.h"
#include "ui/CSVDocument.h"
#include "ui/EnergyPalette.h"
#include "ui/views/EmptyState.h"
#include "ui/views/ExportFile.h"
#include "ui/views/Icons.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

using Style::TextStyle;

namespace {

// The figures are literal text, not read from the check, so changing how the check works means
// revising this wording too.
const QString explanation = QStringLiteral(
    "Zähler: Differenz geteilt durch Kalendertage. Vergleich mit dem Median der letzten bis zu 30 Intervalle "
    "(mindestens 10). Hinweis erst oberhalb der gewählten Mindestabweichung und der sechsfachen robusten "
    "Streuung (1,4826 × MAD). Nach einem Zählerwechsel beginnt der Vergleich neu. Negative Werte sind bei "
    "Einspeisung normal. Mehrtägige Mittelwerte können einzelne Spitzen verdecken. PV: zusammenhängende "
    "Lücken "
    "zwischen erstem und letztem bekannten Tageswert. Fehlende Randtage und fehlende Ladesitzungen lassen "
    "sich "
    "damit nicht zuverlässig erkennen.");

} // namespace

// Both stores are kept as references and must outlive the page. Signals are connected only after
// the widgets exist, because the handlers end in refresh, which touches nearly all of them.
QualityView::QualityView(FeedStore& feeds, MeterStore& meter, QWidget* parent)
    : QScrollArea(parent), m_feeds(feeds), m_meter(meter)
{
    setObjectName(QStringLiteral("qualityPage"));
    setAccessibleName(QStringLiteral("Datenprüfung"));
    QVBoxLayout* column = Style::scrollPage(this, 16);
    QWidget* body = column->parentWidget();

    QLabel* title = Style::label(QStringLiteral("Datenprüfung"), TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral("Hinweise zum Nachsehen – keine automatische Fehlerdiagnose"), TextStyle::body, body));

    auto* controls = new QHBoxLayout;
    m_recent = Style::toggle(QStringLiteral("Letzte 90 Tage"), QStringLiteral("qualityRecent"), body);
    // Set before toggled is connected, so this first change cannot call refresh while later
    // widgets are still missing.
    m_recent->setChecked(true);
    controls->addWidget(m_recent);
    controls->addStretch(1);
    controls->addWidget(new QLabel(QStringLiteral("Mindestabweichung"), body));
    m_deviation = new QComboBox(body);
    m_deviation->setObjectName(QStringLiteral("qualityDeviation"));
    m_deviation->setAccessibleName(QStringLiteral("Mindestabweichung"));
    m_deviation->setFixedWidth(290);
    // The text is cut to a whole number, but the item data keeps the double: 30.0 reads "30
    // kWh/Tag" and is stored as 30.0. A fractional choice would therefore need a different label.
    for (double choice : deviationChoices)
        m_deviation->addItem(QString::number(int(choice)) + QStringLiteral(" kWh/Tag"), choice);
    controls->addWidget(m_deviation);
    m_export = Style::button(QStringLiteral("Hinweise als CSV …"), QStringLiteral("qualityExport"), body);
    controls->addWidget(m_export);
    column->addLayout(controls);

    m_headline =
        Style::named(Style::label(QString(), TextStyle::headline, body), QStringLiteral("qualityHeadline"));
    column->addWidget(m_headline);
    m_loadError =
        Style::named(Style::label(QString(), TextStyle::body, body), QStringLiteral("qualityLoadError"));
    Style::setTextColor(m_loadError, EnergyPalette::error());
    column->addWidget(m_loadError);
    m_noData = Style::named(
        Style::secondaryLabel(QStringLiteral("Noch keine Daten geladen."), TextStyle::body, body),
        QStringLiteral("qualityNoData"));
    column->addWidget(m_noData);

    // The findings get a widget and layout of their own, so showRows can empty that layout
    // completely without touching the rest of the page.
    m_list = new QWidget(body);
    m_list->setObjectName(QStringLiteral("qualityList"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_list);
    m_empty = new EmptyState(QStringLiteral("checkmark.circle"), QStringLiteral("Keine Hinweise im Zeitraum"),
                             QStringLiteral("Dies bestätigt nicht die Vollständigkeit oder Richtigkeit aller "
                                            "Messwerte."),
                             body);
    m_empty->setObjectName(QStringLiteral("qualityEmpty"));
    column->addWidget(m_empty);

    QLabel* help = Style::secondaryLabel(explanation, TextStyle::caption, body);
    help->setObjectName(QStringLiteral("qualityHelpText"));
    column->addWidget(
        Style::disclosureGroup(QStringLiteral("So wird geprüft"), QStringLiteral("qualityHelp"), help, body));
    m_messageLabel =
        Style::named(Style::label(QString(), TextStyle::caption, body), QStringLiteral("qualityMessage"));
    column->addWidget(m_messageLabel);
    column->addStretch(1);

    // Exact comparison of doubles works here because the stored numbers come from the same item
    // data. A stored 30 selects index 2; a stored 25 matches nothing and leaves -1.
    const auto showStored = [this] {
        const double stored = deviation();
        int index = -1;
        for (int i = 0; i < m_deviation->count(); ++i) {
            if (m_deviation->itemData(i).toDouble() == stored)
                index = i;
        }
        // A stored value outside the choices is used and selects nothing.
        m_deviation->setCurrentIndex(index);
    };
    showStored();
    // The activated signal comes only from a user's choice, not from setCurrentIndex, so
    // showStored never writes a setting back. This handler just stores the value; the watch below
    // does the recomputing.
    connect(m_deviation, &QComboBox::activated, this, [this](int index) {
        ObservedSettings::shared().setValue(deviationKey, m_deviation->itemData(index).toDouble());
    });
    ObservedSettings::shared().watch(this, {deviationKey}, [this, showStored] {
        showStored();
        recompute();
    });
    // m_findings holds the unfiltered result, so switching the period needs a redraw but no new
    // check.
    connect(m_recent, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(m_export, &QPushButton::clicked, this, &QualityView::exportVisible);
    connect(&m_feeds, &FeedStore::revisionChanged, this, [this] { recompute(); });
    connect(&m_meter, &MeterStore::readingsChanged, this, [this] { recompute(); });
    // Gives the labels and the list their first state. The check itself waits until the page is
    // shown.
    refresh();
}

// An unset or non-numeric setting fails the conversion and gives 30. A stored 0 converts well and
// is used as 0, which is why the flag is tested and not the number.
double QualityView::deviation() const
{
    bool ok = false;
    const double stored = ObservedSettings::shared().value(deviationKey).toDouble(&ok);
    return ok ? stored : 30.0;
}

QList<QualityFinding> QualityView::visible() const
{
    if (!m_recent->isChecked())
        return m_findings;
    // The cutoff day itself is included: on 31 March of a year without a leap day the cutoff is 31
    // December, and a finding of that day is still shown. Days are compared as text, so their keys
    // must sort in date order.
    const QString cutoff = Dates::key(Dates::day(QDateTime::currentDateTimeUtc()).addDays(-90));
    QList<QualityFinding> shown;
    for (const QualityFinding& finding : m_findings) {
        if (finding.day >= cutoff)
            shown.append(finding);
    }
    return shown;
}

void QualityView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Once per appearance: the window system may repeat the event.
    if (event->spontaneous() || m_appeared)
        return;
    m_appeared = true;
    // Qt already marks the widget visible when it delivers this event, so the visibility test in
    // recompute passes.
    recompute();
}

// Minimising the window sends a spontaneous event and leaves m_appeared set, so restoring it
// starts no new check. Only a real hide, such as leaving the page, re-arms showEvent.
void QualityView::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    if (!event->spontaneous())
        m_appeared = false;
}

void QualityView::recompute()
{
    // Only while shown: a hidden page checks again when it is shown.
    if (isVisible())
        QCoro::connect(prepare(), this, [] {});
}

QCoro::Task<void> QualityView::prepare()
{
    // Numbers the runs on the GUI thread. If run 2 starts while run 1 is waiting, run 1 resumes
    // with 1 against m_runs 2 and drops its result, so findings from older inputs cannot replace
    // newer ones.
    const quint64 run = ++m_runs;
    // Taken before the wait because the page may be deleted meanwhile. After the wait it must be
    // tested before any member is read, m_runs included.
    QPointer<QualityView> self(this);
    // The captures are evaluated here on the GUI thread, so the worker sees one fixed set of
    // inputs and never reaches into the stores or settings.
    QList<QualityFinding> result = co_await m_worker.run(
        [rows = m_feeds.rows(), readings = m_meter.readings(), deviation = deviation()] {
            return QualityCheck::findings(rows, readings, deviation);
        });
    // A run overtaken by a newer one keeps its result to itself.
    if (!self || run != m_runs)
        co_return;
    // The signal comes last, so a listener finds both findings and the visible page already
    // updated.
    m_findings = std::move(result);
    refresh();
    emit findingsChanged();
}

void QualityView::refresh()
{
    const QList<QualityFinding> shown = visible();
    // The first number follows the filter, the other two are totals: with 12 findings, 3 of them
    // recent, the headline counts 3 while the recent filter is on.
    m_headline->setText(QStringLiteral("%1 Hinweise · %2 Ablesungen · %3 Energietage")
                            .arg(shown.size())
                            .arg(m_meter.readings().size())
                            .arg(m_feeds.rows().size()));
    m_loadError->setText(m_meter.loadError().value_or(QString()));
    m_loadError->setVisible(m_meter.loadError().has_value());
    // Tests the unfiltered findings, so a filter that hides everything does not claim that no data
    // was loaded.
    m_noData->setVisible(m_findings.isEmpty() && m_meter.readings().isEmpty() && m_feeds.rows().isEmpty());
    m_export->setEnabled(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
    showRows(shown);
    m_messageLabel->setText(m_message);
    m_messageLabel->setVisible(!m_message.isEmpty());
}

void QualityView::showRows(const QList<QualityFinding>& shown)
{
    // Painting is held back until the new rows are in place, so the half-emptied list is not
    // drawn.
    m_list->setUpdatesEnabled(false);
    // takeAt hands over the layout item but not its widget, so both are deleted separately.
    // Leaving out the widget would keep the old row on screen, outside the layout.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QualityFinding& finding : shown)
        m_rows->addWidget(row(finding, m_list));
    m_list->setVisible(!shown.isEmpty());
    m_list->setUpdatesEnabled(true);
}

// The returned row belongs to the given parent, and its labels belong to the row, so deleting the
// row in showRows frees them all.
QWidget* QualityView::row(const QualityFinding& finding, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("qualityFinding"));
    line->setAccessibleName(finding.title);
    auto* column = new QVBoxLayout(line);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(line);
    icon->setPixmap(Icons::symbol(QStringLiteral("exclamationmark.magnifyingglass")).pixmap(16, 16));
    header->addWidget(icon);
    header->addWidget(Style::named(Style::label(finding.title, TextStyle::headline, line),
                                   QStringLiteral("qualityFindingTitle")),
                      1);
    header->addWidget(Style::named(
        Style::secondaryLabel(finding.source + QStringLiteral(" · ") + finding.day, TextStyle::body, line),
        QStringLiteral("qualityFindingSource")));
    column->addLayout(header);
    QLabel* detail = Style::named(Style::label(finding.detail, TextStyle::body, line),
                                  QStringLiteral("qualityFindingDetail"));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(detail);
    return line;
}

void QualityView::exportVisible()
{
    // One export at a time: m_dialog becomes null by itself once the dialog is destroyed.
    if (m_dialog)
        return;
    // The CSV is made before the dialog opens. A recompute or filter change while the user picks a
    // path does not alter what is written.
    const QString text = QualityCheck::csv(visible());
    m_dialog =
        SaveDialog::open(this, QStringLiteral("Hinweise exportieren"), QStringLiteral("qualityExportDialog"),
                         QString::fromLatin1(CSVDocument::fileSuffix), QStringLiteral("CSV-Dateien (*.csv)"),
                         QStringLiteral("Enlumo-Datenprüfung-") + Dates::key(QDateTime::currentDateTimeUtc()),
                         [this, text](const QString& path) {
                             // This coroutine captures nothing and takes everything as parameters.
                             // Parameters are kept in the coroutine frame across the wait, whereas
                             // captures would vanish with the lambda object when the callback
                             // returns.
                             auto writing = [](QPointer<QualityView> self, QString path,
                                               QByteArray bytes) -> QCoro::Task<void> {
                                 const std::optional<QString> failure =
                                     co_await ExportFile::write(std::move(path), std::move(bytes));
                                 if (!self)
                                     co_return;
                                 // An empty optional means success. The message stays through
                                 // later refreshes until another export replaces it.
                                 self->m_message = failure.value_or(QStringLiteral("Hinweise exportiert."));
                                 self->refresh();
                             };
                             QCoro::connect(writing(this, path, CSVDocument{text}.bytes()), this, [] {});
                         });
}
