/*
 * Shows what the supply of a billing period has cost so far and follows the stores it reads. The
 * constructor makes the widgets once in `build`, connects the stores and fills the card with
 * `recompute`; later store signals go through `inputsChanged`, which folds a burst of them into
 * one queued `recompute`. That method fetches the report of completed months, sets the labels and
 * shows or hides the blocks. The notes, details and chart are costlier, so members remember what
 * they last showed and `recompute` leaves them alone while that is unchanged. The detailed form
 * adds a comparison, the cost lines and scenarios.
 */
#include "SupplyCostCard.h"

#include "core/Dates.h"
#include "core/Household.h"
#include "feeds/FeedStore.h"
#include "insights/InsightMath.h"
#include "meter/MeterStore.h"
#include "planning/PlanningMath.h"
#include "planning/PlanningStore.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "supply/SupplyNumber.h"
#include "supply/SupplyStore.h"
#include "supply/TariffMath.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Style.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QLocale>
#include <QMap>
#include <QStackedBarSeries>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

using Style::named;
using Style::TextStyle;

namespace {

constexpr qsizetype compactNoteLimit = 3;
constexpr qsizetype detailedNoteLimit = 8;
constexpr int chartHeight = 220;

// Compared as a prefix in `recompute`, so a product name may go on after it. It has to match the
// start of the names in the supply config, or the historical note stays hidden.
const QString historicalProduct = QStringLiteral("Historische Modellrechnung");

QLabel* text(const QString& content, TextStyle style, const QString& name, QWidget* parent)
{
    return named(Style::label(content, style, parent), name);
}

QLabel* bold(const QString& content, TextStyle style, const QString& name, QWidget* parent)
{
    return named(Style::emphasizedLabel(content, style, parent), name);
}

QLabel* orange(QLabel* label)
{
    Style::setTextColor(label, Style::orange());
    return label;
}

QLabel* secondary(QLabel* label)
{
    Style::setSecondary(label);
    return label;
}

// Makes a widget with a borderless vertical layout. `layout` is an out parameter and may be null;
// the layout itself belongs to the widget and goes with it.
QWidget* column(QWidget* parent, QVBoxLayout** layout, int spacing, const QString& name)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* inner = new QVBoxLayout(widget);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(spacing);
    if (layout)
        *layout = inner;
    return widget;
}

// Replaces the content of a rebuilt block by a fresh one; the old one goes
// later, as one of its buttons may be what is being handled.
QWidget* renew(QWidget*& block, QVBoxLayout** layout, int spacing)
{
    QWidget* old = block;
    // The new block takes over the parent and the object name, so it is found under the same name.
    // `block` and `layout` are the caller's own variables and point to the new block from here on;
    // pointers into the old content must not be used any more.
    block = column(old->parentWidget(), layout, spacing, old->objectName());
    Style::replaceLater(old, block);
    return block;
}

// A price of 0.25 euro per kWh becomes 25; a missing price stays missing and is not turned into
// zero.
QString cents(std::optional<double> euroPerKWh)
{
    return supplyNumber(euroPerKWh ? std::optional<double>(*euroPerKWh * 100) : std::nullopt);
}

// The part of an issue that names its kind: leading colons are skipped, then the text up to the
// next colon counts. "::index:March" gives "index", "tariff" gives itself, and a text of colons
// alone gives an empty key.
QString issueKey(const QString& issue)
{
    qsizetype begin = 0;
    while (begin < issue.size() && issue.at(begin) == QLatin1Char(':'))
        ++begin;
    const qsizetype colon = issue.indexOf(QLatin1Char(':'), begin);
    return colon < 0 ? issue.mid(begin) : issue.mid(begin, colon - begin);
}

QColor categoryColor(SupplyCategory category)
{
    // There is no default branch, so a compiler can warn when a category is added without a
    // colour; the return after the switch catches a value outside the listed ones.
    switch (category) {
    case SupplyCategory::energy:
        return EnergyPalette::accent();
    case SupplyCategory::network:
        return EnergyPalette::positive();
    case SupplyCategory::tax:
        return EnergyPalette::banner();
    case SupplyCategory::fixed:
        return EnergyPalette::purple();
    }
    return EnergyPalette::neutral();
}

} // namespace

// The stores are referred to, not owned, and must outlive the card. `build` has to come first, as
// both `recompute` and `drawChart` use the widgets it makes.
SupplyCostCard::SupplyCostCard(Stores stores, BillingPeriodSummary period, bool detailed, QWidget* parent)
    : QWidget(parent), m_stores(std::move(stores)), m_period(std::move(period)), m_detailed(detailed)
{
    setObjectName(QStringLiteral("supplyCostCard"));
    setAccessibleName(QStringLiteral("Lieferkosten"));
    build();

    SupplyStore& supply = m_stores.supply;
    // Each store that `recompute` reads is connected here. A further store read there needs its
    // signal here too, or the card would keep showing old figures.
    connect(&supply, &SupplyStore::configChanged, this, &SupplyCostCard::inputsChanged);
    connect(&supply, &SupplyStore::indexesChanged, this, &SupplyCostCard::inputsChanged);
    connect(&m_stores.meter, &MeterStore::readingsChanged, this, &SupplyCostCard::inputsChanged);
    connect(&m_stores.planning, &PlanningStore::configChanged, this, &SupplyCostCard::inputsChanged);
    connect(&m_stores.feeds, &FeedStore::rowsChanged, this, &SupplyCostCard::inputsChanged);
    // The settings change how the chart draws, not what it shows.
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { drawChart(); });
    // Called directly and not through the queue, so the card has its content before it is first
    // shown.
    recompute();
}

// Adds the blocks in the order they stand on the card; their changing texts and their visibility
// come from `recompute`. The notes and details start as empty columns, since `showNotes` and
// `showDetails` replace them as a whole.
void SupplyCostCard::build()
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    m_historical =
        secondary(text(QString(), TextStyle::callout, QStringLiteral("supplyCostHistorical"), this));
    stack->addWidget(m_historical);
    m_title = bold(QString(), TextStyle::title2, QStringLiteral("supplyCostTitle"), this);
    stack->addWidget(m_title);

    QVBoxLayout* computed = nullptr;
    m_computed = column(this, &computed, 4, QStringLiteral("supplyCostComputedRow"));
    m_computedText = bold(QString(), TextStyle::body, QStringLiteral("supplyCostComputed"), m_computed);
    computed->addWidget(m_computedText);
    m_marginal = text(QString(), TextStyle::body, QStringLiteral("supplyCostMarginal"), m_computed);
    computed->addWidget(m_marginal);
    stack->addWidget(m_computed);

    m_notes = column(this, &m_notesColumn, 4, QStringLiteral("supplyCostNotes"));
    stack->addWidget(m_notes);

    m_perSaldo = text(QString(), TextStyle::body, QStringLiteral("supplyCostPerSaldo"), this);
    stack->addWidget(m_perSaldo);
    m_perConsumption = text(QString(), TextStyle::body, QStringLiteral("supplyCostPerConsumption"), this);
    stack->addWidget(m_perConsumption);
    m_caption = secondary(text(QString(), TextStyle::caption, QStringLiteral("supplyCostCaption"), this));
    stack->addWidget(m_caption);

    QVBoxLayout* breakdown = nullptr;
    m_breakdown = column(this, &breakdown, 10, QStringLiteral("supplyCostBreakdown"));
    breakdown->addWidget(text(QStringLiteral("Woraus bestehen meine Kosten?"), TextStyle::headline,
                              QStringLiteral("supplyCostBreakdownTitle"), m_breakdown));
    // The view takes ownership of the chart. `drawChart` clears and refills this same chart, so
    // the view and its tools stay in place across redraws.
    m_chart = new QChartView(new QChart);
    m_chart->setObjectName(QStringLiteral("supplyCostChart"));
    m_chart->setAccessibleName(QStringLiteral("Kostenbestandteile"));
    ChartSurface::prepare(m_chart);
    m_chart->setFixedHeight(chartHeight);
    m_tools = new ChartTools(m_chart, QStringLiteral("Kostenbestandteile"), QString(), m_breakdown);
    breakdown->addWidget(m_tools);
    m_payments = text(QString(), TextStyle::body, QStringLiteral("supplyCostPayments"), m_breakdown);
    breakdown->addWidget(m_payments);
    stack->addWidget(m_breakdown);

    m_details = column(this, &m_detailsColumn, 10, QStringLiteral("supplyCostDetails"));
    stack->addWidget(m_details);

    m_incomplete = orange(text(QStringLiteral("Berechnung unvollständig · Details unter Hausbilanz & Kosten"),
                               TextStyle::caption, QStringLiteral("supplyCostIncomplete"), this));
    stack->addWidget(m_incomplete);
    // Takes up spare height at the bottom, so the blocks stay together at the top when some of
    // them are hidden.
    stack->addStretch();
}

// Returns one sum per category, in the order of `SupplyCategories::all()`; `drawChart` matches
// amounts to names by that index. Lines without an amount add nothing: energy lines of 10 and 5
// with a fixed line still open give 15 for energy and 0 for fixed.
QList<double> SupplyCostCard::categoryAmounts(const QList<SupplyLine>& lines)
{
    QList<double> amounts;
    for (SupplyCategory category : SupplyCategories::all()) {
        double sum = 0;
        for (const SupplyLine& line : lines) {
            if (line.category == category && line.amount)
                sum += *line.amount;
        }
        amounts.append(sum);
    }
    return amounts;
}

QStringList SupplyCostCard::joinedIssues(const QStringList& first, const QStringList& second)
{
    QStringList issues = first + second;
    // `std::unique` drops only equal neighbours, so the sort must come first: "b", "a" and "b"
    // become "a", "b".
    std::sort(issues.begin(), issues.end());
    issues.erase(std::unique(issues.begin(), issues.end()), issues.end());
    return issues;
}

// Counts the issues per kind as `issueKey` tells them apart: "index:January", "index:February" and
// "tariff" give index 2 and tariff 1. A new key starts at 0, and the map hands its keys out
// sorted.
QMap<QString, int> SupplyCostCard::issueGroups(const QStringList& issues)
{
    QMap<QString, int> groups;
    for (const QString& issue : issues)
        ++groups[issueKey(issue)];
    return groups;
}

void SupplyCostCard::inputsChanged()
{
    if (m_scheduled)
        return;
    // Stays set until `recompute` runs, so five signals in a row lead to one calculation.
    m_scheduled = true;
    // The queued call runs from the event loop, after the store that sent the signal has finished
    // its change. Qt drops it if the card is destroyed first.
    QMetaObject::invokeMethod(this, &SupplyCostCard::recompute, Qt::QueuedConnection);
}

void SupplyCostCard::recompute()
{
    // Cleared before the work starts, so a change that arrives during the calculation can schedule
    // another one.
    m_scheduled = false;
    const SupplyStore& supply = m_stores.supply;
    const SupplyConfig& config = supply.config();
    const QList<SupplyIndex>& indexes = supply.indexes();
    const QList<MeterReading>& readings = m_stores.meter.readings();
    const MeterReading& start = m_period.start;

    m_report = supply.completed(m_period, readings);
    const SupplyResult& result = m_report.result;
    const std::optional<double> total = result.total();
    // The end of the computed range, itself not part of it. Without a completed month it falls
    // back to the start day, which leaves the range empty.
    const QString reference = m_report.through.value_or(start.day);

    std::optional<MeterReading> endReading;
    // The period's own latest reading takes precedence over a stored one of the same day. If no
    // reading falls on the end day, the consumption stays unknown instead of being estimated.
    if (m_period.latest.day == reference) {
        endReading = m_period.latest;
    } else {
        const auto found = std::find_if(readings.cbegin(), readings.cend(),
                                        [&reference](const MeterReading& r) { return r.day == reference; });
        if (found != readings.cend())
            endReading = *found;
    }
    std::optional<double> consumption;
    if (endReading)
        consumption =
            InsightMath::house(start, *endReading, m_stores.feeds.rows(), readings,
                               m_stores.studioCommissioned ? m_stores.studioCommissioned() : std::nullopt)
                .consumption;
    // The last day that was really priced: a report through 1 March ends on 28 February in a
    // common year. If the day cannot be parsed this stays empty, and with it the marginal price
    // and the line with the computed range.
    std::optional<QString> lastComputed;
    if (const std::optional<QDate> day = Dates::parse(reference))
        lastComputed = Dates::key(day->addDays(-1));
    std::optional<double> marginal;
    if (lastComputed)
        marginal = TariffMath::marginal(*lastComputed, config, indexes);

    // 1: the historical note, for the first qualifying contract.
    const bool historical = std::any_of(
        config.contracts.cbegin(), config.contracts.cend(), [this](const SupplyContract& contract) {
            // The contract and the period must overlap by at least a day. One that ends on the
            // start day, or begins on the day of the latest reading, does not count.
            return contract.active && contract.product.startsWith(historicalProduct) &&
                   contract.from < m_period.latest.day && m_period.start.day < contract.until;
        });
    m_historical->setText(
        QStringLiteral("Historische Modellrechnung · öffentliche COCITER-Tarifkarten den bestätigten "
                       "Verlängerungen zugeordnet. Haus ") +
        QLocale(QLocale::German, QLocale::Germany).toString(Household::billedHouseKVA) +
        QStringLiteral(
            " kVA, Atelier ohne kVA-Pauschale. Netz-/Steuersätze nach Gültigkeit; Prosumer-Prämien "
            "nicht abgezogen. Keine bestätigte Lieferantenabrechnung."));
    m_historical->setVisible(historical);

    // 2: the title.
    m_title->setText(total ? QStringLiteral("Kosten: ") + supplyNumber(total) + QStringLiteral(" €")
                           : QStringLiteral("Kosten noch nicht berechenbar"));

    // 3: the computed range and the marginal price.
    const bool computed = m_report.through && lastComputed;
    // Both values are needed, as the texts below dereference them.
    if (computed) {
        m_computedText->setText(QStringLiteral("Berechnet: ") + start.day + QStringLiteral(" bis ") +
                                *lastComputed + QStringLiteral(" · Zählerstand vom ") + *m_report.through);
        m_marginal->setText(QStringLiteral("Grenzpreis am ") + *lastComputed +
                            (marginal ? QStringLiteral(": ") + cents(marginal) + QStringLiteral(" ct/kWh")
                                      : QStringLiteral(": Tarif oder Monatsindex fehlt")));
    }
    m_computed->setVisible(computed);

    // 4: the notes.
    showNotes(m_report.notes);

    // 5 to 7: the figures per kWh and the caption.
    m_perSaldo->setText(QStringLiteral("Je Saldo-kWh: ") + cents(result.perSaldo(config.nearZero)) +
                        QStringLiteral(" ct"));
    m_perConsumption->setText(QStringLiteral("Je verbrauchter kWh: ") +
                              cents(result.perConsumption(consumption)) +
                              QStringLiteral(" ct · näherungsweise"));
    m_caption->setText(
        QStringLiteral("Kostenstand für abgeschlossene Monate, keine Lieferantenrechnung. Der laufende Monat "
                       "bleibt ausgeklammert. Bezug und Einspeisung werden über den ausgewiesenen Zeitraum "
                       "saldiert; spätere Einspeisung kann den Stand ändern. Saldo-Kennzahl unter ") +
        supplyNumber(config.nearZero) + QStringLiteral(" kWh ausgeblendet."));

    // 8: the categories and the payments.
    if (total) {
        m_categoryAmounts = categoryAmounts(result.lines);
        m_tools->setSubtitle(start.day + QStringLiteral(" bis vor ") + reference +
                             QStringLiteral(" · Modellrechnung"));
        // `drawChart` records the amounts it drew, so an input that changes only other figures
        // leaves the chart alone. If the total goes away and returns with the same amounts, the
        // hidden chart is still right.
        if (m_drawnAmounts != m_categoryAmounts)
            drawChart();
        // Payments count from the start day up to but not including the end day, the same span as
        // the costs. The days are compared as text, so their keys must sort as the dates do.
        double paid = 0;
        for (const AdvancePayment& payment : m_stores.planning.config().payments) {
            if (payment.day >= start.day && payment.day < reference)
                paid += payment.amount;
        }
        // Costs of 300 and payments of 250 show a difference of 50, still open; with 320 paid it
        // would be -20.
        m_payments->setText(QStringLiteral("Erfasste Zahlungen ") + supplyNumber(paid) +
                            QStringLiteral(" € · Differenz ") + supplyNumber(*total - paid) +
                            QStringLiteral(" € (positiv: offen)"));
    }
    m_breakdown->setVisible(bool(total));

    // 9: the full form; 9': its pointer from the compact one.
    const bool full = m_report.through && m_detailed;
    // The full form needs a computed range as well as the detailed mode, since its comparison runs
    // over exactly that range.
    if (full) {
        // The own readings beside the period's start and end, which replace theirs.
        QList<MeterReading> own;
        own.reserve(readings.size() + 2);
        for (const MeterReading& reading : readings) {
            // Stored readings of the two boundary days are left out, so that each of these days
            // occurs once, with the reading the period itself uses. As the boundaries are appended
            // last, the list is not in date order.
            if (reading.day != start.day && reading.day != reference)
                own.append(reading);
        }
        own.append(start);
        if (endReading)
            own.append(*endReading);
        // Prices the same span a second time, spread by the readings instead of the report's way.
        // No estimate is passed, as both ends are measured.
        const SupplyResult comparison =
            TariffMath::calculate(start.day, reference, own, config, indexes, SupplyAllocation::readings, {});

        // Something both calculations miss is listed and counted once.
        const QStringList issues = joinedIssues(result.issues, comparison.issues);

        QList<Scenario> scenarios;
        // Only a period without an end has anything left to project.
        if (!m_period.end) {
            // Scenarios run to one year after the start reading. From 29 February Qt goes to 28
            // February of the following year.
            const QString target = Dates::key(start.date().addYears(1));
            for (const SeasonalScenario& scenario :
                 PlanningMath::seasonal(start, m_period.latest, readings)) {
                // A past course that yields no estimate gets no row. One with an estimate but
                // without a computable price is kept, and its total stays empty.
                if (!scenario.estimate)
                    continue;
                const SupplyResult priced =
                    TariffMath::calculate(start.day, target, readings, config, indexes,
                                          SupplyAllocation::profile, scenario.estimate);
                scenarios.append({scenario.year, *scenario.estimate, priced.total()});
            }
        }
        showDetails(comparison.total(), issues, scenarios);
    }
    m_details->setVisible(full);
    // A detailed card without a computed range shows this hint too, because its details are hidden
    // then.
    m_incomplete->setVisible(!full && !result.issues.isEmpty());
}

void SupplyCostCard::showNotes(const QStringList& notes)
{
    // Rebuilding would replace every label on each store change, even when the notes read the
    // same.
    if (m_shownNotes == notes)
        return;
    m_shownNotes = notes;
    // Must come before any widget is added: it points `m_notes` and `m_notesColumn` at the fresh
    // block.
    renew(m_notes, &m_notesColumn, 4);
    m_notes->setVisible(!notes.isEmpty());
    if (notes.isEmpty())
        return;
    m_notesColumn->addWidget(text(QStringLiteral("Ausgeklammerte Zeiträume und fehlende Grundlagen"),
                                  TextStyle::headline, QStringLiteral("supplyCostNotesTitle"), m_notes));
    const qsizetype limit = m_detailed ? detailedNoteLimit : compactNoteLimit;
    for (qsizetype i = 0; i < std::min(limit, notes.size()); ++i)
        m_notesColumn->addWidget(
            orange(text(notes[i], TextStyle::caption, QStringLiteral("supplyCostNote"), m_notes)));
    // The disclosure repeats the full list and not just the rest: five notes on a compact card
    // show three directly, then "Alle Hinweise (5)" with all five.
    if (notes.size() <= limit)
        return;
    m_notesColumn->addWidget(disclosure(
        QStringLiteral("Alle Hinweise (") + QString::number(notes.size()) + QStringLiteral(")"),
        QStringLiteral("supplyCostAllNotes"), notes, QStringLiteral("supplyCostAllNote"), false, m_notes));
}

void SupplyCostCard::showDetails(const std::optional<double>& comparison, const QStringList& issues,
                                 const QList<Scenario>& scenarios)
{
    // The cost lines are read from `m_report` further down and not passed in, so they are part of
    // the comparison as well. Anything else the details come to show has to be in this snapshot or
    // follow from it, or a change to it would not be drawn.
    ShownDetails shown{comparison, issues, scenarios, m_report.result.lines};
    if (m_shownDetails == shown)
        return;
    m_shownDetails = std::move(shown);
    renew(m_details, &m_detailsColumn, 10);
    // Taken only after `renew`; before it, both members still point to the block that is going
    // away.
    QWidget* parent = m_details;
    QVBoxLayout* stack = m_detailsColumn;

    // 7: the spread by own daily readings beside the profile's.
    stack->addWidget(bold(
        QStringLiteral("Verteilungsvergleich: RLP ") + supplyNumber(m_report.result.total()) +
            QStringLiteral(" € · eigene Tagesablesungen ") + supplyNumber(comparison) + QStringLiteral(" €"),
        TextStyle::body, QStringLiteral("supplyCostComparison"), parent));
    stack->addWidget(
        text(QStringLiteral("Das Tagesmodell bewertet auch negative saisonale Anteile zum jeweiligen "
                            "Monatspreis. Es ist ein Vergleichsszenario, keine bestätigte "
                            "Lieferantenmethode. Ein insgesamt negativer Saldo wird in beiden "
                            "Varianten auf null gesetzt."),
             TextStyle::caption, QStringLiteral("supplyCostComparisonNote"), parent));

    // 8: what the calculations miss.
    if (!issues.isEmpty())
        stack->addWidget(missingBasis(issues, parent));

    // 9: the cost lines.
    QStringList lines;
    for (const SupplyLine& line : m_report.result.lines)
        lines.append(line.month + QStringLiteral(" · ") + line.name + QStringLiteral(": ") +
                     supplyNumber(line.amount) + QStringLiteral(" €"));
    stack->addWidget(disclosure(QStringLiteral("Rechnungszeilen"), QStringLiteral("supplyCostLines"), lines,
                                QStringLiteral("supplyCostLine"), false, parent));

    // 10: the scenarios of an open period.
    if (m_period.end)
        return;
    // The heading and the closing note stand even when no scenario could be estimated, so an open
    // period shows that its outlook is missing.
    stack->addWidget(text(QStringLiteral("Szenarien bis zur nächsten Ablesung"), TextStyle::headline,
                          QStringLiteral("supplyCostScenariosTitle"), parent));
    for (const Scenario& scenario : scenarios)
        stack->addWidget(text(QStringLiteral("Verlauf ") + QString::number(scenario.year) +
                                  QStringLiteral(": ") + supplyNumber(scenario.estimate) +
                                  QStringLiteral(" kWh · ") + supplyNumber(scenario.total) +
                                  QStringLiteral(" €"),
                              TextStyle::body, QStringLiteral("supplyCostScenario"), parent));
    stack->addWidget(secondary(
        text(QStringLiteral("Zukünftige BELIX-Monate, Netzentgelte und Gewichte werden nicht erfunden; "
                            "unvollständige Euro-Prognosen bleiben offen."),
             TextStyle::caption, QStringLiteral("supplyCostScenariosNote"), parent)));
}

QWidget* SupplyCostCard::missingBasis(const QStringList& issues, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("supplyCostMissing"));
    Style::makeCard(box, 10);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addWidget(text(QStringLiteral("Fehlende Berechnungsgrundlagen"), TextStyle::headline,
                          QStringLiteral("supplyCostMissingTitle"), box));
    // One row per kind keeps the box short: twelve issues with the same key become a single row
    // with the count 12, and the single texts wait in the disclosure below.
    const QMap<QString, int> groups = issueGroups(issues);
    for (auto group = groups.cbegin(); group != groups.cend(); ++group)
        stack->addWidget(orange(text(QStringLiteral("• ") + group.key() + QStringLiteral(" · ") +
                                         QString::number(group.value()) + QStringLiteral(" Hinweise"),
                                     TextStyle::body, QStringLiteral("supplyCostIssueGroup"), box)));
    stack->addWidget(
        text(QStringLiteral("Die historischen COCITER-Energiepreise unter PV-Wirtschaftlichkeit sind "
                            "eine Vergleichsrechnung. Für Lieferantenkosten benötigt diese Seite "
                            "aktive vollständige Verträge und bei RLP-Verteilung belegte "
                            "Monatsgewichte unter Tarife & Zahlungen."),
             TextStyle::callout, QStringLiteral("supplyCostMissingNote"), box));
    stack->addWidget(disclosure(
        QStringLiteral("Alle Hinweise anzeigen (") + QString::number(issues.size()) + QStringLiteral(")"),
        QStringLiteral("supplyCostAllIssues"), issues, QStringLiteral("supplyCostIssue"), true, box));
    return box;
}

// `name` serves three ends: it finds the toggle, it is the key under which `m_open` remembers the
// open state, and with "List" added it names the content. Two groups of one card must therefore
// not share it.
QWidget* SupplyCostCard::disclosure(const QString& title, const QString& name, const QStringList& texts,
                                    const QString& textName, bool dimmed, QWidget* parent)
{
    QVBoxLayout* list = nullptr;
    QWidget* content = column(parent, &list, 4, name + QStringLiteral("List"));
    QWidget* group = Style::disclosureGroup(title, name, content, parent, 4);
    // Relies on `disclosureGroup` naming its button `name`.
    auto* toggle = group->findChild<QToolButton*>(name);
    // The texts are made when first opened: a year has a hundred cost lines.
    connect(toggle, &QToolButton::toggled, this,
            [this, name, texts, textName, dimmed, content, list](bool open) {
                // The empty list marks a first opening; without that test each reopening would add
                // all texts again. Closing keeps the labels.
                if (open && list->isEmpty()) {
                    for (const QString& entry : texts) {
                        QLabel* label = text(entry, TextStyle::caption, textName, content);
                        list->addWidget(dimmed ? secondary(label) : label);
                    }
                }
                if (open)
                    m_open.insert(name);
                else
                    m_open.remove(name);
            });
    // Comes after the connection on purpose: checking the toggle sends the signal that fills the
    // list. This way a group the user had opened is open again, with its new texts, after `renew`
    // has replaced its block.
    if (m_open.contains(name))
        toggle->setChecked(true);
    return group;
}

// Runs for new amounts and for changed chart settings alike, so it draws from `m_categoryAmounts`
// alone and needs no fresh report.
void SupplyCostCard::drawChart()
{
    m_drawnAmounts = m_categoryAmounts;
    QChart* chart = m_chart->chart();
    ChartSurface::clear(chart);
    // A settings change can arrive before there has been any total. The return also guards the
    // range below, which dereferences the smallest and largest amount.
    if (m_categoryAmounts.isEmpty())
        return;
    const QList<SupplyCategory> categories = SupplyCategories::all();
    QStringList names;
    QStringList description;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        names.append(SupplyCategories::rawValue(categories[i]));
        description.append(names.last() + QStringLiteral(": ") + supplyNumber(m_categoryAmounts[i]) +
                           QStringLiteral(" €"));
    }
    if (ChartSettings::drawsBars()) {
        // One set per category, each standing on its own slot only, so that
        // every category has its colour and its legend entry.
        auto* bars = new QStackedBarSeries;
        bars->setObjectName(QStringLiteral("supplyCostBars"));
        for (qsizetype i = 0; i < categories.size(); ++i) {
            auto* set = new QBarSet(names[i]);
            // The second of three sets holds 0, its amount, 0. Stacking keeps the bars at full
            // width, as the zeros take no height; side by side, each set would claim a share of
            // every slot.
            for (qsizetype slot = 0; slot < categories.size(); ++slot)
                set->append(slot == i ? m_categoryAmounts[i] : 0.0);
            set->setColor(categoryColor(categories[i]));
            set->setBorderColor(categoryColor(categories[i]));
            bars->append(set);
        }
        // The width comes from a setting and is held to the share of a slot a bar can fill.
        bars->setBarWidth(std::clamp(ChartSettings::barWidth(), 0.0, 1.0));
        chart->addSeries(bars);
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignBottom);
    } else {
        auto* line = new QLineSeries;
        line->setObjectName(QStringLiteral("supplyCostCategoryLine"));
        line->setName(QStringLiteral("Kostenbestandteile"));
        // The category axis centres its slots on 0, 1, 2 and so on, so the index puts each point
        // above its name.
        for (qsizetype i = 0; i < categories.size(); ++i)
            line->append(double(i), m_categoryAmounts[i]);
        line->setPen(QPen(EnergyPalette::consumption(), ChartSettings::lineWidth()));
        line->setPointsVisible(true);
        chart->addSeries(line);
        chart->legend()->setVisible(false);
    }
    auto* x = new QBarCategoryAxis;
    x->append(names);
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("Euro"));
    const auto [low, high] = std::minmax_element(m_categoryAmounts.cbegin(), m_categoryAmounts.cend());
    // Zero is always in the range. Amounts of 40 and 12 give 0 to 40, and -5 and 30 give -5 to 30;
    // if all are negative, the top is 0. With no negative amount the top is at least 1, so all
    // zeros do not collapse the axis. The rounding to even ticks follows, as it works on the range
    // set here.
    y->setRange(std::min(0.0, *low), std::max(*high, *low < 0 ? 0.0 : 1.0));
    y->applyNiceNumbers();
    ChartSurface::attachAxes(chart, x, y);
    // Gives assistive technology the drawn amounts in words, built from the same names and order
    // as the chart.
    m_chart->setAccessibleDescription(QStringLiteral("Kostenbestandteile in Euro: ") +
                                      description.join(QStringLiteral("; ")));
}
