/*
 * Checks the cost card of a billing period, by default against a house whose figures can be worked
 * out by hand: 10 kWh a day at 0.40 €/kWh in total. The fixture writes meter readings and feed
 * caches to a fresh home, loads the stores from there, pins the supply clock to 15 October 2025
 * and then builds a card over those stores. Tests find widgets by object name and compare their
 * German texts, or change a store or setting and look at what the card redraws. Stores must be
 * loaded before show() builds the card, and the card must go before the stores it reads.
 */
#include "core/Dates.h"
#include "dashboard/views/SupplyCostCard.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "planning/PlanningStore.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyFixtures.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/FeedCaches.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Style.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

using SupplyFixtures::part;
using SupplyFixtures::reading;

namespace {

// Both ends counted, the period has 97 days, but with the clock in October the costs stop at the
// reading of 1 October. That leaves 92 days, or 920 kWh, the figure behind the expected amounts.
const QDate periodStart(2025, 7, 1);
const QDate periodLatest(2025, 10, 5);

// 10 kWh a day drawn from the grid, one reading a day over the period.
QList<MeterReading> dailyReadings(QDate first = periodStart, QDate last = periodLatest)
{
    // Values count from periodStart and not from `first`, so a shorter range still lies on the
    // same line: 1 October is 5000 + 10 * 92 = 5920 whichever range holds it.
    QList<MeterReading> readings;
    for (QDate day = first; day <= last; day = day.addDays(1))
        readings.append(reading(Dates::key(day), 5000 + 10.0 * double(periodStart.daysTo(day))));
    return readings;
}

// A reading a week over the year before the period, 10 kWh a day, and one
// lone reading of 2023: two pattern years, of which only 2024 can serve.
QList<MeterReading> earlierYears()
{
    QList<MeterReading> readings{reading("2023-03-01", 1000)};
    // Weeks 0 to 52 give 53 readings, from 2024-07-01 at 5000 - 3640 = 1360 to 2025-06-30 at 5000.
    // The last value equals the first daily one, so the series joins the period without a jump in
    // the meter.
    for (int week = 0; week <= 52; ++week)
        readings.append(reading(Dates::key(QDate(2024, 7, 1).addDays(7 * week)), 5000 - 70.0 * (52 - week)));
    return readings;
}

// Orders readings by day and keeps the first of each day. The sort has to be stable: on a shared
// day the reading that came earlier in the input wins, so in dailyReadings() + earlierYears() a
// daily reading would beat a weekly one. Days are year-first text keys, so text order is date
// order.
QList<MeterReading> sortedUnique(QList<MeterReading> readings)
{
    std::stable_sort(readings.begin(), readings.end(),
                     [](const MeterReading& a, const MeterReading& b) { return a.day < b.day; });
    QList<MeterReading> result;
    for (const MeterReading& r : readings) {
        if (result.isEmpty() || result.last().day != r.day)
            result.append(r);
    }
    return result;
}

// Energy at 0.30 and grid at 0.10 €/kWh over 2025 and 2026, even weights.
SupplyConfig supplyConfig()
{
    SupplyConfig config;
    // Clearing first leaves exactly the 24 keys from 2025-01 to 2026-12, so no other weight can
    // disturb the even split.
    config.weights.clear();
    for (int year : {2025, 2026}) {
        for (int m = 1; m <= 12; ++m)
            config.weights.insert(QStringLiteral("%1-%2").arg(year).arg(m, 2, 10, QLatin1Char('0')),
                                  1.0 / 12);
    }
    // part() is given no category, so grid is put under network by hand. The chart then shows its
    // 92 € in a slot of its own, apart from the 276 € of energy.
    SupplyComponent grid = part("grid", SupplyKind::kWh, 0.1, "2025-01-01", "2027-01-01");
    grid.category = SupplyCategory::network;
    config.contracts = {
        SupplyFixtures::contract("2025-01-01", "2027-01-01", true,
                                 {part("energy", SupplyKind::kWh, 0.3, "2025-01-01", "2027-01-01"), grid})};
    return config;
}

// Builds a period without an end, which is what makes it open. The readings must be non-empty and
// sorted by day: first() is the fallback start when none lies on periodStart, and latest becomes
// the last reading not after periodLatest because each later match overwrites the one before.
BillingPeriodSummary openPeriod(const QList<MeterReading>& readings)
{
    BillingPeriodSummary period;
    period.start = readings.first();
    for (const MeterReading& r : readings) {
        if (r.day == Dates::key(periodStart))
            period.start = r;
        if (r.day <= Dates::key(periodLatest))
            period.latest = r;
    }
    return period;
}

// Holds the stores and the card over one fresh home. The order of the members matters: home must
// exist before the paths and stores built from it, local needs network, feeds needs local, and
// card stands last so that it is destroyed before the stores it reads.
struct Fixture
{
    QString home = TestSupport::useFreshHome();
    QString data = home + "/data";
    FeedNetwork network;
    std::unique_ptr<LocalData> local;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<MeterStore> meter;
    SupplyStore supply{std::make_unique<SupplyDisk>(data), data + "/no-seeds"};
    PlanningStore planning{data};
    std::unique_ptr<SupplyCostCard> card;

    // House 5 and studio 1 kWh a day over the period.
    explicit Fixture(const QList<MeterReading>& readings = sortedUnique(dailyReadings() + earlierYears()),
                     const SupplyConfig& config = supplyConfig(),
                     const QMap<QDate, double>& house = TestSupport::everyDay(periodStart, periodLatest, 5),
                     const QMap<QDate, double>& studio = TestSupport::everyDay(periodStart, periodLatest, 1))
    {
        // The folder and the readings file come before MeterStore, and the feed caches before
        // LocalData, so both start from data already on disk.
        QDir().mkpath(QFileInfo(MeterStore::defaultFilePath()).path());
        MeterRepository(MeterStore::defaultFilePath()).save(readings);
        meter = std::make_unique<MeterStore>();
        TestSupport::writeFeedCaches(data + "/feeds", house, studio);
        local = std::make_unique<LocalData>(data + "/feeds", network);
        feeds = std::make_unique<FeedStore>(*local);
        TestSupport::wait(feeds->loadCachedRows());
        // With today fixed at 15 October, October is the running month and is left out of the
        // costs, whatever the real date is.
        supply.setClock([] { return QDateTime(QDate(2025, 10, 15), QTime(10, 0), Qt::UTC); });
        TestSupport::wait(supply.load({}, {}));
        // Set once the load has finished, so that the load cannot put its own config over this
        // one.
        supply.setConfig(config);
        TestSupport::wait(planning.load());
        PlanningConfig plans = planning.config();
        // The payments sit around both edges of the period: 1000 on the day before it and 50 on
        // the reference day 1 October must stay out, which leaves 100 + 25 = 125.
        plans.payments = {payment("2025-06-30", 1000), payment("2025-07-01", 100), payment("2025-08-15", 25),
                          payment("2025-10-01", 50)};
        planning.setConfig(plans);
    }

    static AdvancePayment payment(const QString& day, double amount)
    {
        AdvancePayment result;
        result.day = day;
        result.amount = amount;
        return result;
    }

    // Replaces the card, so pointers to widgets of an earlier one are dead afterwards. The card is
    // sized but not shown here, which is why the lookups below ask isVisibleTo(card): isVisible()
    // is false for children of a window that is not shown.
    SupplyCostCard& show(const BillingPeriodSummary& period, bool detailed)
    {
        card = std::make_unique<SupplyCostCard>(
            SupplyCostCard::Stores{supply, *meter, planning, *feeds, [] { return std::nullopt; }}, period,
            detailed);
        card->resize(720, 1400);
        return *card;
    }
    SupplyCostCard& show(bool detailed) { return show(openPeriod(meter->readings()), detailed); }

    // The texts of the shown labels of that name, in layout order.
    QStringList texts(const QString& name) const
    {
        QStringList result;
        for (QLabel* label : card->findChildren<QLabel*>(name)) {
            if (label->isVisibleTo(card.get()))
                result.append(label->text());
        }
        return result;
    }
    // Joins the shown labels of that name, so an unexpected second one makes an exact comparison
    // fail, and none at all gives an empty string.
    QString text(const QString& name) const { return texts(name).join(QLatin1Char('|')); }
    bool visible(const QString& name) const
    {
        for (QWidget* widget : card->findChildren<QWidget*>(name)) {
            if (widget->isVisibleTo(card.get()))
                return true;
        }
        return false;
    }
    // Returns null when no button of that name is shown. Tests use this to prove that a toggle is
    // absent, so a direct click() on the result needs a toggle that is expected to be there.
    QToolButton* toggle(const QString& name) const
    {
        for (QToolButton* button : card->findChildren<QToolButton*>(name)) {
            if (button->isVisibleTo(card.get()))
                return button;
        }
        return nullptr;
    }
    // The chart view must exist, as the result of findChild is used without a check. It is looked
    // up anew on each call, so callers get the current chart after a change.
    QChart* chart() const { return card->findChild<QChartView*>("supplyCostChart")->chart(); }
};

// The card on a scroll page as its host pages place it.
void screenshot(QWidget& card, const QString& name)
{
    QScrollArea page;
    QVBoxLayout* column = Style::scrollPage(&page);
    // Makes the card a child of the page's body, so the page would delete it at the end of this
    // function unless it is taken out again.
    column->addWidget(&card);
    column->addStretch();
    page.resize(760, 1700);
    page.show();
    QTest::qWait(50); // charts lay themselves out from the event loop
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QWidget* body = column->parentWidget();
    // Grabs the body instead of the page, down to 24 pixels below the card, so the picture holds
    // the whole card even when it is taller than the page.
    const bool saved = body->grab(QRect(0, 0, body->width(), card.geometry().bottom() + 24))
                           .save(folder + QLatin1Char('/') + name);
    // The card stays the fixture's.
    column->removeWidget(&card);
    // removeWidget only takes the card out of the layout and leaves its parent set. Without
    // clearing the parent too, the page and the fixture would both delete the card.
    card.setParent(nullptr);
    // Checked last because QVERIFY returns on failure, and an earlier return would skip the
    // detaching above.
    QVERIFY(saved);
}

} // namespace

class SupplyCostCardTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. The chart style lives in shared settings,
    // and a failed check in chartStyles returns before its own cleanup, so the default is restored
    // here.
    void init() { ObservedSettings::shared().remove(ChartSettings::presentationKey); }

    void detailedCardOfAnOpenPeriod()
    {
        Fixture f;
        f.show(true);
        // 920 kWh times 0.30 + 0.10 €/kWh gives 368 €.
        QCOMPARE(f.text("supplyCostTitle"), QString("Kosten: 368,00 €"));
        QVERIFY(!f.visible("supplyCostHistorical"));
        QCOMPARE(f.text("supplyCostComputed"),
                 QString("Berechnet: 2025-07-01 bis 2025-09-30 · Zählerstand vom 2025-10-01"));
        QCOMPARE(f.text("supplyCostMarginal"), QString("Grenzpreis am 2025-09-30: 40,00 ct/kWh"));
        QCOMPARE(f.texts("supplyCostNote"),
                 QStringList{"Ab 2025-10-01: laufender Monat und spätere Daten ausgeklammert; noch nicht "
                             "abgeschlossen."});
        // One note fits on the card, so there is no button to open the full list.
        QVERIFY(!f.toggle("supplyCostAllNotes"));
        QCOMPARE(f.text("supplyCostPerSaldo"), QString("Je Saldo-kWh: 40,00 ct"));
        // 6 kWh of PV a day and 10 drawn: 1472 kWh consumed over 92 days.
        QCOMPARE(f.text("supplyCostPerConsumption"),
                 QString("Je verbrauchter kWh: 25,00 ct · näherungsweise"));
        QVERIFY(f.text("supplyCostCaption").endsWith("Saldo-Kennzahl unter 10,00 kWh ausgeblendet."));

        // Payments from the start day on count, those of the reference day not.
        QCOMPARE(f.text("supplyCostPayments"),
                 QString("Erfasste Zahlungen 125,00 € · Differenz 243,00 € (positiv: offen)"));
        QCOMPARE(f.card->findChild<ChartTools*>()->subtitle(),
                 QString("2025-07-01 bis vor 2025-10-01 · Modellrechnung"));
        // The default style draws a line; empty categories stand at 0.
        const auto* line = qobject_cast<QLineSeries*>(f.chart()->series().value(0));
        QVERIFY(line);
        // Each point is a category's position and its amount: 920 * 0.30 = 276 for energy, 920 *
        // 0.10 = 92 for network.
        QCOMPARE(line->points(), (QList<QPointF>{{0, 276}, {1, 92}, {2, 0}, {3, 0}}));
        QCOMPARE(line->pen().color(), EnergyPalette::consumption());

        // The rates stay the same over the whole period, so both ways of spreading the 920 kWh
        // over its days must end at the same cost.
        QCOMPARE(f.text("supplyCostComparison"),
                 QString("Verteilungsvergleich: RLP 368,00 € · eigene Tagesablesungen 368,00 €"));
        QVERIFY(!f.visible("supplyCostMissing"));
        QVERIFY(!f.visible("supplyCostIncomplete"));
        // The cost lines, collapsed until opened.
        QVERIFY(f.texts("supplyCostLine").isEmpty());
        f.toggle("supplyCostLines")->click();
        // Two components over three months make six lines.
        QCOMPARE(f.texts("supplyCostLine").size(), 6);
        // Even month weights: a third of the 920 kWh in each month.
        QCOMPARE(f.texts("supplyCostLine").first(), QString("2025-07 · energy: 92,00 €"));

        // 2023 has too few days: only 2024 is priced, headline and caption stay.
        QVERIFY(f.visible("supplyCostScenariosTitle"));
        // 52 weeks of 70 kWh make 3640 kWh, and at 0.40 € each that is 1456 €.
        QCOMPARE(f.texts("supplyCostScenario"), QStringList{"Verlauf 2024: 3.640,00 kWh · 1.456,00 €"});
        QVERIFY(f.visible("supplyCostScenariosNote"));
        screenshot(*f.card, "supply-cost-card-detailed.png");
    }

    // Built from the same data as the detailed card, so the amount must match; the breakdown stays
    // and the details section goes.
    void compactCardLeavesTheDetailsOut()
    {
        Fixture f;
        f.show(false);
        QCOMPARE(f.text("supplyCostTitle"), QString("Kosten: 368,00 €"));
        QVERIFY(f.visible("supplyCostBreakdown"));
        QVERIFY(!f.visible("supplyCostDetails"));
        QVERIFY(!f.visible("supplyCostIncomplete"));
        screenshot(*f.card, "supply-cost-card-compact.png");
    }

    void withoutContractNothingIsComputed()
    {
        SupplyConfig config = supplyConfig();
        // The contract stays in the list, so the flag alone has to keep it out of the calculation.
        config.contracts.first().active = false;
        Fixture f(sortedUnique(dailyReadings() + earlierYears()), config);
        for (bool detailed : {true, false}) {
            f.show(detailed);
            QVERIFY(f.card->report().result.lines.isEmpty());
            QCOMPARE(f.text("supplyCostTitle"), QString("Kosten noch nicht berechenbar"));
            QVERIFY(!f.visible("supplyCostComputedRow"));
            QVERIFY(!f.visible("supplyCostBreakdown"));
            QVERIFY(!f.visible("supplyCostDetails"));
            // The figures keep their place and read "offen" instead of 0, so an unknown price
            // cannot be taken for a free one.
            QCOMPARE(f.text("supplyCostPerSaldo"), QString("Je Saldo-kWh: offen ct"));
            QCOMPARE(f.text("supplyCostPerConsumption"),
                     QString("Je verbrauchter kWh: offen ct · näherungsweise"));
            QVERIFY(f.texts("supplyCostNote").size() >= 2);
        }
    }

    void throughOnTheLatestDayWithoutStoredReading()
    {
        // The store ends on 30 September; the period's latest reading is 1 October.
        Fixture f(sortedUnique(dailyReadings(periodStart, QDate(2025, 9, 30)) + earlierYears()));
        BillingPeriodSummary period = openPeriod(f.meter->readings());
        // 5920 continues the daily line, 5000 + 10 * 92, while the store stops at 5910 on 30
        // September. The last daily step can therefore come only from the period's own latest
        // reading, and with it the usual figures must result.
        period.latest = reading("2025-10-01", 5920);
        f.show(period, true);
        QCOMPARE(f.card->report().through, std::optional<QString>("2025-10-01"));
        // The period stops on 1 October itself, so no days of a running month are set aside and
        // the usual note is absent.
        QVERIFY(f.texts("supplyCostNote").isEmpty());
        QVERIFY(!f.visible("supplyCostNotes"));
        QCOMPARE(f.text("supplyCostPerConsumption"),
                 QString("Je verbrauchter kWh: 25,00 ct · näherungsweise"));
        QCOMPARE(f.text("supplyCostComparison"),
                 QString("Verteilungsvergleich: RLP 368,00 € · eigene Tagesablesungen 368,00 €"));
    }

    // The compact card lists up to 3 notes and the detailed one up to 8; the rows stand on each
    // limit and one above it. An empty `all` means that no button is expected.
    void noteLimits_data()
    {
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("all");
        // Each month end without a reading adds a note to the running month's.
        QTest::newRow("compact, 3") << false << 2 << 3 << QString();
        QTest::newRow("compact, 4") << false << 3 << 3 << QString("Alle Hinweise (4)");
        QTest::newRow("detailed, 8") << true << 7 << 8 << QString();
        QTest::newRow("detailed, 9") << true << 8 << 8 << QString("Alle Hinweise (9)");
    }
    void noteLimits()
    {
        QFETCH(bool, detailed);
        QFETCH(int, failing);
        QFETCH(int, shown);
        QFETCH(QString, all);
        QList<MeterReading> readings{reading("2025-01-01", 1000)};
        // The end of a month needs a reading on the first of the next. With failing = 2 the loop
        // covers February to August, so 1 September and 1 October are missing: two notes, and the
        // one for running October makes three.
        for (int month = 2; month <= 10 - failing; ++month)
            readings.append(
                reading(QStringLiteral("2025-%1-01").arg(month, 2, 10, QLatin1Char('0')), 1000 + month));
        readings.append(reading("2025-10-05", 1200));
        Fixture f(readings);
        BillingPeriodSummary period{readings.first(), std::nullopt, readings.last(), false};
        f.show(period, detailed);
        QCOMPARE(f.card->report().notes.size(), failing + 1);
        QCOMPARE(f.texts("supplyCostNote").size(), shown);
        QCOMPARE(f.texts("supplyCostNote"), f.card->report().notes.mid(0, shown));
        QToolButton* toggle = f.toggle("supplyCostAllNotes");
        // Without a button the text falls back to an empty string, which is what rows at the limit
        // expect.
        QCOMPARE(toggle ? toggle->text() : QString(), all);
        if (toggle) {
            QVERIFY(f.texts("supplyCostAllNote").isEmpty());
            toggle->click();
            QCOMPARE(f.texts("supplyCostAllNote"), f.card->report().notes);
            // Opened stays open across a recomputation.
            f.card->recompute();
            QCOMPARE(f.texts("supplyCostAllNote").size(), failing + 1);
        }
    }

    void saldoBelowNearZero()
    {
        SupplyConfig config = supplyConfig();
        // The saldo of 920 kWh lies below this threshold, so the price per saldo kWh is withheld
        // while the total cost stays.
        config.nearZero = 1000;
        Fixture f(sortedUnique(dailyReadings() + earlierYears()), config);
        f.show(false);
        QCOMPARE(f.text("supplyCostTitle"), QString("Kosten: 368,00 €"));
        QCOMPARE(f.text("supplyCostPerSaldo"), QString("Je Saldo-kWh: offen ct"));
        QVERIFY(f.text("supplyCostCaption").endsWith("Saldo-Kennzahl unter 1.000,00 kWh ausgeblendet."));
    }

    void consumptionOfZero()
    {
        // 6 kWh fed in a day, all of the PV: the house used nothing.
        QList<MeterReading> readings;
        // The meter falls by the same 6 kWh a day that house and studio PV deliver, 5 + 1, so
        // consumption is 0 and a price per kWh would divide by zero. The saldo is -552 kWh after
        // 92 days, yet the expected cost is 0 € and not a credit.
        for (QDate day = periodStart; day <= periodLatest; day = day.addDays(1))
            readings.append(reading(Dates::key(day), 5000 - 6.0 * double(periodStart.daysTo(day))));
        Fixture f(readings);
        f.show(false);
        QCOMPARE(f.text("supplyCostTitle"), QString("Kosten: 0,00 €"));
        QCOMPARE(f.text("supplyCostPerConsumption"),
                 QString("Je verbrauchter kWh: offen ct · näherungsweise"));
    }

    void issuesGroupByTheirKey()
    {
        // Without the reading of 15 August two days lack their daily step.
        QList<MeterReading> readings = sortedUnique(dailyReadings() + earlierYears());
        // A day's use is the difference between two neighbouring readings, so one gap spoils both
        // the step from 14 to 15 August and the one from 15 to 16. The readings at the month ends
        // remain, which keeps the RLP amount at 368 €.
        readings.removeIf([](const MeterReading& r) { return r.day == QLatin1String("2025-08-15"); });
        Fixture f(readings);
        f.show(true);
        QCOMPARE(f.text("supplyCostComparison"),
                 QString("Verteilungsvergleich: RLP 368,00 € · eigene Tagesablesungen offen €"));
        QVERIFY(f.visible("supplyCostMissing"));
        QCOMPARE(f.texts("supplyCostIssueGroup"), QStringList{"• Tagesablesung fehlt · 2 Hinweise"});
        QCOMPARE(f.toggle("supplyCostAllIssues")->text(), QString("Alle Hinweise anzeigen (2)"));
        f.toggle("supplyCostAllIssues")->click();
        QCOMPARE(f.texts("supplyCostIssue"),
                 (QStringList{"Tagesablesung fehlt: 2025-08-14", "Tagesablesung fehlt: 2025-08-15"}));
        // The report itself is complete: the compact pointer does not show.
        QVERIFY(!f.visible("supplyCostIncomplete"));
    }

    // joinedIssues merges both lists, sorted and without duplicates. issueGroups counts by the
    // text before the colon: leading colons are skipped, so "::Kopf: Rest" counts under "Kopf",
    // and a text without a colon is its own key.
    void issueHelpers()
    {
        QCOMPARE(SupplyCostCard::joinedIssues({"b: 1", "a"}, {"a", "b: 2"}),
                 (QStringList{"a", "b: 1", "b: 2"}));
        const QMap<QString, int> groups = SupplyCostCard::issueGroups(
            {"Satz fehlt: x · 2025-07-01", "Satz fehlt: y · 2025-07-01", "::Kopf: Rest", "Ohne Doppelpunkt"});
        QCOMPARE(groups, (QMap<QString, int>{{"Kopf", 1}, {"Ohne Doppelpunkt", 1}, {"Satz fehlt", 2}}));
    }

    // The result has one sum per category at a fixed position, energy first and fixed last. Energy
    // is passed twice, 3.5 + 3.5 = 7; its line without an amount adds nothing, and a category
    // without lines still holds a 0 so that the positions do not shift.
    void categoryAmounts()
    {
        SupplyLine energy{"a", "2025-07", "Energie", SupplyCategory::energy, 10, 3.5};
        SupplyLine open{"b", "2025-07", "Energie", SupplyCategory::energy, 10, std::nullopt};
        SupplyLine fee{"c", "2025-08", "Fix", SupplyCategory::fixed, 1, -1.25};
        QCOMPARE(SupplyCostCard::categoryAmounts({energy, open, fee, energy}),
                 (QList<double>{7, 0, 0, -1.25}));
    }

    void closedPeriodHasNoScenarios()
    {
        Fixture f;
        BillingPeriodSummary period = openPeriod(f.meter->readings());
        // Setting the end closes the period. Readings and contract stay as they were, so the
        // scenarios vanish for this reason alone.
        period.end = period.latest;
        f.show(period, true);
        QVERIFY(f.visible("supplyCostDetails"));
        QVERIFY(!f.visible("supplyCostScenariosTitle"));
        QVERIFY(f.texts("supplyCostScenario").isEmpty());
    }

    // The style has to match "Balken" exactly to give bars; the lower-case spelling and the
    // unknown style in these rows fall back to the line.
    void chartStyles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("bars");
        QTest::newRow("Linie") << "Linie" << false;
        QTest::newRow("lower case") << "balken" << false;
        QTest::newRow("other") << "Fläche" << false;
        QTest::newRow("Balken") << "Balken" << true;
    }
    void chartStyles()
    {
        QFETCH(QString, style);
        QFETCH(bool, bars);
        Fixture f;
        f.show(false);
        // The style changes after the card is built, and the chart is read at once without a turn
        // of the event loop, so the card has to redraw within this call.
        ObservedSettings::shared().setValue(ChartSettings::presentationKey, style);
        QCOMPARE(f.chart()->series().size(), 1);
        auto* stacked = qobject_cast<QStackedBarSeries*>(f.chart()->series().first());
        QCOMPARE(stacked != nullptr, bars);
        QCOMPARE(qobject_cast<QLineSeries*>(f.chart()->series().first()) != nullptr, !bars);
        QCOMPARE(f.chart()->legend()->isVisible(), bars);
        if (stacked) {
            // One set, colour and legend entry per category, each on its own slot.
            QCOMPARE(stacked->count(), 4);
            QCOMPARE(stacked->barSets().at(1)->label(), QString("Netz"));
            QCOMPARE(stacked->barSets().at(1)->at(1), 92.0);
            QCOMPARE(stacked->barSets().at(1)->at(0), 0.0);
            QVERIFY(stacked->barSets().at(0)->color() != stacked->barSets().at(1)->color());
        }
        ObservedSettings::shared().remove(ChartSettings::presentationKey);
    }

    void interruptedPeriod()
    {
        Fixture f;
        BillingPeriodSummary period = openPeriod(f.meter->readings());
        // The flag outweighs the data: readings and contract would give 368 €, but across a change
        // of meter the card shows one note and no amount.
        period.interrupted = true;
        f.show(period, true);
        QCOMPARE(f.text("supplyCostTitle"), QString("Kosten noch nicht berechenbar"));
        QCOMPARE(
            f.texts("supplyCostNote"),
            QStringList{"2025-07-01 bis 2025-10-05: Zählerwechsel im Ablesezeitraum; getrennte Abrechnung "
                        "erforderlich."});
        QVERIFY(!f.visible("supplyCostComputedRow"));
        QVERIFY(!f.visible("supplyCostBreakdown"));
        QVERIFY(!f.visible("supplyCostDetails"));
        QVERIFY(!f.visible("supplyCostIncomplete"));
    }

    // `until` is the first day a contract no longer covers. One that ends on 2025-07-01 does not
    // touch a period starting that day, so its note stays away despite the matching product.
    void historicalNote_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("until");
        QTest::addColumn<bool>("shown");
        QTest::newRow("overlapping") << "Historische Modellrechnung 2025"
                                     << "2026-01-01" << true;
        QTest::newRow("ends on the start day") << "Historische Modellrechnung 2025"
                                               << "2025-07-01" << false;
        QTest::newRow("other product") << "Variabel"
                                       << "2026-01-01" << false;
    }
    void historicalNote()
    {
        QFETCH(QString, product);
        QFETCH(QString, until);
        QFETCH(bool, shown);
        SupplyConfig config = supplyConfig();
        config.contracts.first().product = product;
        config.contracts.first().until = until;
        // Components carry a validity of their own, so they are cut to the same day and do not
        // outlast their contract.
        for (SupplyComponent& component : config.contracts.first().components)
            component.until = until;
        Fixture f(sortedUnique(dailyReadings() + earlierYears()), config);
        f.show(false);
        QCOMPARE(f.visible("supplyCostHistorical"), shown);
        // text() reads shown labels only, so rows without the note give an empty string here and
        // the wording is checked just where it appears.
        QVERIFY(
            f.text("supplyCostHistorical").isEmpty() ||
            f.text("supplyCostHistorical").contains(" zugeordnet. Haus 8 kVA, Atelier ohne kVA-Pauschale."));
    }

    void followsItsInputs()
    {
        Fixture f;
        f.show(true);
        // Kept to compare addresses: finding the same series and the same widget later means that
        // the card did not rebuild them.
        const QAbstractSeries* drawn = f.chart()->series().value(0);
        const QWidget* details = f.card->findChild<QWidget*>("supplyCostDetails");
        PlanningConfig plans = f.planning.config();
        // 243 € is the open rest, 368 - 125, and 30 September still lies before the reference day,
        // so the difference drops to 0.
        plans.payments.append(Fixture::payment("2025-09-30", 243));
        f.planning.setConfig(plans);
        SupplyConfig config = f.supply.config();
        config.nearZero = 5;
        f.supply.setConfig(config);
        // Changes are taken up together on the next turn of the event loop.
        QVERIFY(f.text("supplyCostPayments").startsWith("Erfasste Zahlungen 125,00 €"));
        QCoreApplication::processEvents();
        QCOMPARE(f.text("supplyCostPayments"),
                 QString("Erfasste Zahlungen 368,00 € · Differenz 0,00 € (positiv: offen)"));
        QVERIFY(f.text("supplyCostCaption").endsWith("unter 5,00 kWh ausgeblendet."));
        // Neither change moves a cost line: the chart and the details stay as they are.
        QCOMPARE(f.chart()->series().value(0), drawn);
        QCOMPARE(f.card->findChild<QWidget*>("supplyCostDetails"), details);
        // A meter reading removed from the store reaches the comparison.
        TestSupport::wait(f.meter->deleteReading("2025-08-15"));
        QTRY_COMPARE(f.texts("supplyCostIssueGroup"), QStringList{"• Tagesablesung fehlt · 2 Hinweise"});
        // The lost reading changes the comparison, so this time the details are built anew and sit
        // in another widget.
        QVERIFY(f.card->findChild<QWidget*>("supplyCostDetails") != details);
    }

    void followsTheSupplyLoad_data() { SupplyFixtures::loadMoments(); }
    void followsTheSupplyLoad()
    {
        // Built at any moment of the supply store's load, the card ends up
        // showing what a card built afterwards shows.
        QFETCH(QString, built);
        Fixture f;
        f.show(true);
        const QString title = f.text("supplyCostTitle");
        const QStringList notes = f.card->report().notes;
        QVERIFY(title.startsWith("Kosten: "));
        // The second store reads the same folder, so the config must be on disk before that store
        // loads.
        TestSupport::wait(f.supply.save());

        auto disk = std::make_unique<SupplyFixtures::HeldDisk>(f.data, built);
        // Taken before the pointer moves into the store. The disk object itself stays where it is,
        // so the reference remains valid for steering the load.
        SupplyFixtures::HeldDisk& held = *disk;
        SupplyStore later(std::move(disk), f.data + "/no-seeds");
        // The same day as in the fixture, so October is the running month here too and the notes
        // can be equal.
        later.setClock([] { return QDateTime(QDate(2025, 10, 15), QTime(10, 0), Qt::UTC); });
        const auto build = [&] {
            f.card = std::make_unique<SupplyCostCard>(
                SupplyCostCard::Stores{later, *f.meter, f.planning, *f.feeds, [] { return std::nullopt; }},
                openPeriod(f.meter->readings()), true);
            f.card->show();
        };
        SupplyFixtures::loadBuilding(later, held, built, build);
        QTRY_COMPARE(f.text("supplyCostTitle"), title);
        QCOMPARE(f.card->report().notes, notes);
        // The card reads from `later`, a local that is destroyed before the fixture, so the card
        // has to go first.
        f.card.reset();
    }
};

ENLUMO_TEST(SupplyCostCardTest)
#include "tst_SupplyCostCard.moc"
