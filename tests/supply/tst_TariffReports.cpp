/*
 * Checks the TariffMath calls that build on dates: completed prices a period as far as its months
 * are finished, marginal adds up the per-kWh prices of one day, and profileSum adds up daily
 * weights. completed gets today's date as a string, so the results do not depend on the clock. It
 * returns a result, the exclusive end it reached and notes on what it could not price. The cases
 * expect the longest possible range, with a fall back to earlier month starts. Configurations are
 * built anew for each test, so changes to one stay local.
 */
#include "SupplyFixtures.h"
#include "supply/TariffMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>

using Optional = std::optional<double>;
// Makes the type known to QVariant, which carries the table columns of marginal_data to QFETCH.
// The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Optional)
Q_DECLARE_METATYPE(SupplyIndex)
using Readings = QList<MeterReading>;
using SupplyFixtures::part;
using SupplyFixtures::reading;

namespace {

// The common tail of the note that begins with "Ab" and the first day left out.
const QString running =
    QStringLiteral(": laufender Monat und spätere Daten ausgeklammert; noch nicht abgeschlossen.");

// One active contract over 2025 at 0.30 €/kWh, with 2025 weights.
SupplyConfig config2025()
{
    SupplyConfig config;
    config.weights.clear();
    // The month is padded to two digits, so 1 gives 2025-01. Equal weights of 1/12 add up to 1
    // over the year.
    for (int m = 1; m <= 12; ++m)
        config.weights.insert(QStringLiteral("2025-%1").arg(m, 2, 10, QLatin1Char('0')), 1.0 / 12);
    config.contracts = {
        SupplyFixtures::contract("2025-01-01", "2026-01-01", true,
                                 {part("energy", SupplyKind::kWh, 0.3, "2025-01-01", "2026-01-01")})};
    return config;
}

CompletedSupplyReport report(const QString& from, const QString& to, const Readings& readings,
                             const QString& today, const SupplyConfig& config = config2025())
{
    return TariffMath::completed(from, to, readings, config, {}, SupplyAllocation::profile, today);
}

SupplyIndex month(const QString& key, double value)
{
    return {key, value, QStringLiteral("Test"), QStringLiteral("2026-12-02"), true};
}

// Two active contracts that meet on 2026-07-01, with energy, certificates and grid.
SupplyConfig marginalConfig()
{
    SupplyComponent energy = part("energy", SupplyKind::indexed, 5.0, "2026-01-01", "2026-07-01");
    energy.inclusive = false;
    // The cap applies after the factor of 1.06: an index of 400 gives 0.075 * 400 + 5.0 = 35, with
    // the factor 37.1, which is cut to 26.5, or 0.265 per kWh. Capping first would give 0.2809.
    energy.cap = 26.5;
    SupplyComponent renewable = part("renewable", SupplyKind::quota, 70.0, "2026-01-01", "2026-07-01");
    renewable.inclusive = false;
    SupplyComponent grid = part("grid", SupplyKind::kWh, 0.1, "2026-01-01", "2026-07-01");
    // The fee, the feed component and the one on another register are decoys: the expected sums in
    // marginal_data leave them out.
    SupplyComponent fee = part("fee", SupplyKind::annual, 50.0, "2026-01-01", "2026-07-01");
    SupplyComponent feed = part("feed", SupplyKind::feed, 0.05, "2026-01-01", "2026-07-01");
    SupplyComponent night = part("night", SupplyKind::kWh, 0.5, "2026-01-01", "2026-07-01");
    night.register_ = "Nacht";
    SupplyConfig config;
    config.contracts = {
        SupplyFixtures::contract("2026-01-01", "2026-07-01", true,
                                 {energy, renewable, grid, fee, feed, night}),
        SupplyFixtures::contract("2026-07-01", "2027-01-01", true,
                                 {part("grid", SupplyKind::kWh, 0.2, "2026-07-01", "2027-01-01")})};
    return config;
}

// An empty price is never near anything. The tolerance is absolute, which suits prices per kWh
// well below 1.
bool near(Optional a, double b)
{
    return a && std::fabs(*a - b) < 1e-12;
}

} // namespace

class TariffReportsTest : public QObject
{
    Q_OBJECT

private slots:
    void unusablePeriods_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("today");
        QTest::newRow("to before from") << "2025-03-01"
                                        << "2025-02-01"
                                        << "2025-06-01";
        QTest::newRow("from equal to to") << "2025-03-01"
                                          << "2025-03-01"
                                          << "2025-06-01";
        // Today lies beyond the period's end, so the length alone can be the reason for the
        // rejection.
        QTest::newRow("3660 days") << "2026-01-01"
                                   << "2036-01-09"
                                   << "2037-01-01";
        QTest::newRow("today not a day") << "2025-01-01"
                                         << "2025-02-01"
                                         << "heute";
    }
    void unusablePeriods()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, today);
        const CompletedSupplyReport r = report(from, to, {}, today);
        QCOMPARE(r.notes, QStringList{"Abrechnungszeitraum fehlt oder ist zu lang."});
        QVERIFY(!r.through);
    }

    void longestPeriodsAtTheLimit()
    {
        SupplyConfig config;
        config.weights.clear();
        // A period of ten years and some days touches eleven calendar years, and each month needs
        // its own weight.
        for (int y = 2026; y <= 2036; ++y)
            for (int m = 1; m <= 12; ++m)
                config.weights.insert(QStringLiteral("%1-%2").arg(y).arg(m, 2, 10, QLatin1Char('0')),
                                      1.0 / 12);
        config.contracts = {
            SupplyFixtures::contract("2026-01-01", "2037-01-01", true,
                                     {part("energy", SupplyKind::kWh, 0.3, "2026-01-01", "2037-01-01")})};
        const Readings readings{reading("2026-01-01", 0), reading("2036-01-08", 36590),
                                reading("2036-01-09", 36600)};
        // The readings rise by 10 a day, so 3659 days make 36590 kWh. The month starts in between
        // have no readings, but no notes are expected, since the longest range already succeeds.
        const CompletedSupplyReport within =
            report("2026-01-01", "2036-01-08", readings, "2037-01-01", config);
        QCOMPARE(within.notes, QStringList{});
        QCOMPARE(within.through, std::optional<QString>("2036-01-08"));
        QVERIFY(std::fabs(*within.result.total() - 36590 * 0.3) < 1e-6);
        const CompletedSupplyReport beyond =
            report("2026-01-01", "2036-01-09", readings, "2037-01-01", config);
        QCOMPARE(beyond.notes, QStringList{"Abrechnungszeitraum fehlt oder ist zu lang."});
    }

    void runningPeriodPricesCompletedMonths()
    {
        const Readings readings{reading("2025-01-01", 0), reading("2025-02-01", 100),
                                reading("2025-03-01", 200), reading("2025-04-01", 300)};
        // April is still running on 15 April, so pricing stops at its first day. That leaves
        // January to March, 300 kWh for 90, and the note names the first day left out.
        const CompletedSupplyReport r = report("2025-01-01", "2025-06-01", readings, "2025-04-15");
        QCOMPARE(r.notes, QStringList{"Ab 2025-04-01" + running});
        QCOMPARE(r.through, std::optional<QString>("2025-04-01"));
        QVERIFY(std::fabs(*r.result.total() - 300 * 0.3) < 1e-9);
        QCOMPARE(r.result.saldo, Optional(300));
    }

    void failedRangesBecomeNotes()
    {
        // 2025-04-01 has no reading: the range to it fails, the one to March is priced.
        const Readings readings{reading("2025-01-01", 0), reading("2025-02-01", 100),
                                reading("2025-03-01", 200)};
        const CompletedSupplyReport r = report("2025-01-01", "2025-06-01", readings, "2025-04-15");
        // The range in a note ends on the last billed day, 31 March, while the missing reading
        // belongs to the exclusive end, 1 April. The value in through is an exclusive end as well.
        QCOMPARE(r.notes, (QStringList{"Ab 2025-04-01" + running,
                                       "2025-01-01 bis 2025-03-31: Zählerstand fehlt am 2025-04-01 "
                                       "(Zeitraumgrenze; keine Schätzung)."}));
        QCOMPARE(r.through, std::optional<QString>("2025-03-01"));

        // Without the start's reading every range fails; both days are named where both lack one,
        // and the notes come sorted, the earlier range first.
        const Readings late{reading("2025-02-01", 100), reading("2025-03-01", 200)};
        // Today is past the whole period, so there is no note about a running month. The candidate
        // ends are the first days of February, March and April, and each gives one note.
        const CompletedSupplyReport none = report("2025-01-01", "2025-04-01", late, "2025-05-15");
        QCOMPARE(
            none.notes,
            (QStringList{"2025-01-01 bis 2025-01-31: Zählerstand fehlt am 2025-01-01 (Zeitraumgrenze; keine "
                         "Schätzung).",
                         "2025-01-01 bis 2025-02-28: Zählerstand fehlt am 2025-01-01 (Zeitraumgrenze; keine "
                         "Schätzung).",
                         "2025-01-01 bis 2025-03-31: Zählerstand fehlt am 2025-01-01 und 2025-04-01 "
                         "(Zeitraumgrenze; keine Schätzung)."}));
        QVERIFY(!none.through);
        // When no range can be priced, the result must be a default one, with nothing left over
        // from the failed attempts.
        QCOMPARE(none.result, SupplyResult());
    }

    void uncoveredDaysFailTheLongerRange()
    {
        // The issue of each day without a contract appears once in the range's note.
        SupplyConfig config = config2025();
        // The contract ends inside February, so 14 days of the range to 1 March are uncovered. The
        // range to 1 February is not touched by this and is priced.
        config.contracts[0].until = "2025-02-15";
        config.contracts[0].components[0].until = "2025-02-15";
        const Readings readings{reading("2025-01-01", 0), reading("2025-02-01", 100),
                                reading("2025-03-01", 200)};
        const CompletedSupplyReport r = report("2025-01-01", "2025-03-01", readings, "2025-06-01", config);
        QCOMPARE(r.notes, QStringList{"2025-01-01 bis 2025-02-28: Aktiver Vertrag fehlt: 2025-02"});
        QCOMPARE(r.through, std::optional<QString>("2025-02-01"));
    }

    void periodStartingInTheRunningMonth()
    {
        const CompletedSupplyReport r =
            report("2025-03-20", "2025-09-01", {reading("2025-03-20", 0)}, "2025-03-28");
        // The running month began on 1 March, before the period does, so the note names the
        // period's own start. No completed month remains to be priced.
        QCOMPARE(r.notes, QStringList{"Ab 2025-03-20" + running});
        QVERIFY(!r.through);
    }

    void candidateEndsUpToAMidMonthLimit()
    {
        // The period ends inside a completed month: its end is the last candidate.
        const Readings readings{reading("2025-01-15", 0), reading("2025-03-10", 540)};
        const CompletedSupplyReport r = report("2025-01-15", "2025-03-10", readings, "2025-06-01");
        QCOMPARE(r.through, std::optional<QString>("2025-03-10"));
        QCOMPARE(r.notes, QStringList{});
    }

    void profileSum()
    {
        const QMap<QString, double> weights = SupplyConfig::defaultWeights();
        // January's days together give back the month's whole weight.
        const Optional january = TariffMath::profileSum(QDate(2026, 1, 1), QDate(2026, 2, 1), weights);
        QVERIFY(january && std::fabs(*january - 0.1174945521) < 1e-12);
        const Optional year = TariffMath::profileSum(QDate(2026, 1, 1), QDate(2027, 1, 1), weights);
        QVERIFY(year && std::fabs(*year - 1) < 1e-9);
        QCOMPARE(TariffMath::profileSum(QDate(2026, 3, 1), QDate(2026, 3, 1), weights), Optional(0.0));
        // An empty or reversed range adds no days, so it gives 0 even without weights. The next
        // case is different: one day without a weight leaves the whole sum unset.
        QCOMPARE(TariffMath::profileSum(QDate(2026, 3, 2), QDate(2026, 3, 1), {}), Optional(0.0));
        QCOMPARE(TariffMath::profileSum(QDate(2025, 12, 31), QDate(2026, 1, 2), weights), Optional());
        const Optional twoDays = TariffMath::profileSum(QDate(2026, 2, 27), QDate(2026, 3, 2), weights);
        // A day's weight is its month's weight divided by the days in that month. The range holds
        // 27 and 28 February and, as its end is exclusive, 1 March.
        QVERIFY(twoDays && std::fabs(*twoDays - (2 * 0.099633491 / 28 + 0.0953002042 / 31)) < 1e-15);
    }

    void marginal_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<QList<SupplyIndex>>("indexes");
        QTest::addColumn<Optional>("expected");
        // With an index of 100 this is 1.06 * 12.5 / 100 = 0.1325. Certificates add 0.02968 and
        // grid 0.1, so the first row expects 0.26218 per kWh.
        const double energy = 1.06 * (0.075 * 100 + 5.0) / 100;
        const double renewable = 1.06 * 0.4 * 70 / 1000;
        const QList<SupplyIndex> march{month("2026-03", 100)};
        QTest::newRow("energy, certificates and grid")
            << "2026-03-15" << march << Optional(energy + renewable + 0.1);
        QTest::newRow("capped index")
            << "2026-03-15" << QList<SupplyIndex>{month("2026-03", 400)} << Optional(0.265 + renewable + 0.1);
        QTest::newRow("the entry of the day's month")
            << "2026-03-15" << QList<SupplyIndex>{month("2025-03", 400), month("2026-03", 100)}
            << Optional(energy + renewable + 0.1);
        QTest::newRow("no BELIX for the month") << "2026-04-15" << march << Optional();
        // The second contract has just a grid price, so 0.2 is complete without an index value for
        // July.
        QTest::newRow("until day belongs to the next contract") << "2026-07-01" << march << Optional(0.2);
        // Both entries carry the same value, yet the month counts as ambiguous and no price is
        // given.
        QTest::newRow("duplicate index month")
            << "2026-03-15" << QList<SupplyIndex>{month("2026-03", 100), month("2026-03", 100)} << Optional();
        QTest::newRow("no contract") << "2027-01-01" << march << Optional();
    }
    void marginal()
    {
        QFETCH(QString, day);
        QFETCH(QList<SupplyIndex>, indexes);
        QFETCH(Optional, expected);
        const Optional price = TariffMath::marginal(day, marginalConfig(), indexes);
        // Comparing presence first ends the slot on a mismatch, so price holds a value when it is
        // dereferenced below.
        QCOMPARE(price.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(near(price, *expected), qPrintable(QString::number(*price, 'g', 17)));
    }

    void marginalNeedsEveryCode()
    {
        const QList<SupplyIndex> march{month("2026-03", 100)};
        // The renewable component now ends on 15 March, exclusively. On that day the sum would
        // lack a part, so there is no price at all; the day before is still complete.
        SupplyConfig ended = marginalConfig();
        ended.contracts[0].components[1].until = "2026-03-15";
        QCOMPARE(TariffMath::marginal("2026-03-15", ended, march), Optional());
        QVERIFY(TariffMath::marginal("2026-03-14", ended, march));

        // With an annual tier the rate depends on a year's consumption, which marginal is not
        // given, so it returns nothing rather than choosing one of the rates.
        SupplyConfig tiered = marginalConfig();
        tiered.contracts[0].components[2].annualTierKWh = 20000;
        tiered.contracts[0].components[2].upperTierValue = 0.05;
        QCOMPARE(TariffMath::marginal("2026-03-15", tiered, march), Optional());

        SupplyConfig inactive = marginalConfig();
        inactive.contracts[0].active = false;
        QCOMPARE(TariffMath::marginal("2026-03-15", inactive, march), Optional());

        SupplyConfig otherMeter = marginalConfig();
        otherMeter.contracts[0].meter = "Nacht";
        QCOMPARE(TariffMath::marginal("2026-03-15", otherMeter, march), Optional());

        SupplyConfig broken = marginalConfig();
        broken.version = 2;
        QCOMPARE(TariffMath::marginal("2026-03-15", broken, march), Optional());
    }
};

// Registration and the moc include follow the class, as both need its complete definition.
ENLUMO_TEST(TariffReportsTest)
#include "tst_TariffReports.moc"
