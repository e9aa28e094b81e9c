/*
 * Checks how TariffMath::calculate turns readings, a supply configuration and index values into
 * monthly cost lines, an allocation and a list of issues. Each test builds its input with the
 * local helpers and shared fixtures, sends it through price() and compares the returned
 * SupplyResult. Issues are usually compared as whole lists, so an extra or repeated message fails
 * a test just as a missing one does. The tests share no mutable state and need no order among
 * themselves. Periods are half-open: the end day is not billed, but its reading closes the
 * balance.
 */
#include "SupplyFixtures.h"
#include "supply/TariffMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>

using Optional = std::optional<double>;
using Readings = QList<MeterReading>;
using SupplyFixtures::part;
using SupplyFixtures::reading;

namespace {

// periodLimits needs the exact wording twice: to look for the message, and to show that it is the
// sole issue of a rejected period.
const QString periodIssue = QStringLiteral("Abrechnungszeitraum fehlt oder ist zu lang.");

// One active contract over 2026 with the given components.
SupplyConfig configWith(const QList<SupplyComponent>& components, bool compensation = true,
                        Optional houseKVA = 8.0)
{
    SupplyConfig config;
    // The end date is exclusive. A test for another year has to change the contract's dates as
    // well as those of its components.
    SupplyContract contract = SupplyFixtures::contract(QStringLiteral("2026-01-01"),
                                                       QStringLiteral("2027-01-01"), true, components);
    contract.compensation = compensation;
    contract.houseKVA = houseKVA;
    config.contracts = {contract};
    return config;
}

// A scenario value takes the place of the boundary readings, which is why tests about fees can
// pass 0.0 together with an empty list of readings.
SupplyResult price(const QString& from, const QString& to, const Readings& readings,
                   const SupplyConfig& config, const QList<SupplyIndex>& indexes = {},
                   SupplyAllocation method = SupplyAllocation::profile, Optional scenario = {})
{
    return TariffMath::calculate(from, to, readings, config, indexes, method, scenario);
}

// Returns the first match, or null if the name has no line in that month. The pointer leads into
// result.lines, so the result must be a named object that outlives it; with a temporary it would
// dangle.
const SupplyLine* lineNamed(const SupplyResult& result, const QString& name, const QString& month)
{
    for (const SupplyLine& line : result.lines) {
        if (line.name == name && line.month == month)
            return &line;
    }
    return nullptr;
}

// The tolerance is relative above 1 and absolute below it: an expected 160 allows a difference of
// 1.6e-7, an expected 0.05 one of 1e-9.
bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-9 * std::max(1.0, std::fabs(b));
}

// The values are positional, and three of them are strings, so a changed field order in
// SupplyIndex could go unnoticed by the compiler.
SupplyIndex month(const QString& key, double value)
{
    return {key, value, QStringLiteral("Test"), QStringLiteral("2026-12-02"), true};
}

} // namespace

class TariffMathTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this table with periodLimits by name and runs that slot once per row, so
    // column names and types must match its QFETCH lines.
    void periodLimits_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("accepted");
        // From 2026-01-01 to 2036-01-01 are 3652 days, with leap days in 2028 and 2032, so 9
        // January 2036 lies 3660 days after the start and 8 January 3659.
        QTest::newRow("3660 days in winter") << "2026-01-01"
                                             << "2036-01-09" << false;
        QTest::newRow("3659 days in winter") << "2026-01-01"
                                             << "2036-01-08" << true;
        // Also 3660 calendar days, yet accepted, unlike the winter row of the same length. The
        // clock change in late March makes this span an hour shorter; a check that merely counted
        // days would fail one of the two rows.
        QTest::newRow("3660 days into summer time") << "2026-03-25"
                                                    << "2036-04-01" << true;
        QTest::newRow("from equal to to") << "2026-03-01"
                                          << "2026-03-01" << false;
        QTest::newRow("to before from") << "2026-03-02"
                                        << "2026-03-01" << false;
        QTest::newRow("not a day") << "2026-02-30"
                                   << "2026-03-01" << false;
        QTest::newRow("one day") << "2026-03-01"
                                 << "2026-03-02" << true;
    }
    void periodLimits()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, accepted);
        const SupplyResult result = price(from, to, {}, SupplyConfig(), {}, SupplyAllocation::profile, 0.0);
        // An accepted period may still bring other issues, so only the presence of this message is
        // compared. A rejected one must yield it alone, without balance, lines or allocation.
        QCOMPARE(result.issues.contains(periodIssue), !accepted);
        if (!accepted) {
            QCOMPARE(result.issues, QStringList{periodIssue});
            QVERIFY(!result.saldo && result.lines.isEmpty() && result.allocated.isEmpty());
        }
    }

    // The inputs each break one check: nearZero set to 0, an index month given twice, a reading of
    // -1. Boundary readings are missing too, yet that is not reported, so a failing check has to
    // end the calculation before later ones add issues.
    void failingChecksAreTheOnlyIssue()
    {
        SupplyConfig broken;
        broken.nearZero = 0;
        QCOMPARE(price("2026-01-01", "2026-02-01", {}, broken).issues,
                 QStringList{"Ungültige Lieferantenkonfiguration."});
        const SupplyResult badMonth =
            price("2026-01-01", "2026-02-01", {}, SupplyConfig(), {month("2026-01", 1), month("2026-01", 2)});
        QCOMPARE(badMonth.issues, QStringList{"Ungültiger, laufender oder doppelter BELIX-Monat: 2026-01"});
        QVERIFY(!badMonth.saldo);
        const SupplyResult badReading =
            price("2026-01-01", "2026-02-01", {reading("2026-01-01", -1)}, SupplyConfig());
        QCOMPARE(badReading.issues.size(), 1);
        QVERIFY(!badReading.saldo);
    }

    // A meter change flagged on the closing reading blocks the calculation and leaves no balance.
    // The same flag on the opening reading is accepted, and 10 kWh at 0.3 cost 3.0.
    void meterChange()
    {
        const SupplyConfig config = configWith({part("energy", SupplyKind::kWh, 0.3)});
        const SupplyResult onTo = price("2026-01-01", "2026-02-01",
                                        {reading("2026-01-01", 0), reading("2026-02-01", 10, true)}, config);
        QCOMPARE(onTo.issues, QStringList{"Zählerwechsel: getrennte, geprüfte Abrechnung erforderlich."});
        QVERIFY(!onTo.saldo);
        const SupplyResult onFrom = price(
            "2026-01-01", "2026-02-01", {reading("2026-01-01", 0, true), reading("2026-02-01", 10)}, config);
        QCOMPARE(onFrom.issues, QStringList{});
        QVERIFY(near(*onFrom.total(), 3.0));
    }

    // With a reading at the start alone there is no difference to bill, so the balance stays unset
    // rather than becoming 0.
    void missingBoundaryReading()
    {
        const SupplyResult result = price("2026-01-01", "2026-02-01", {reading("2026-01-01", 0)},
                                          configWith({part("energy", SupplyKind::kWh, 0.3)}));
        QCOMPARE(result.issues, QStringList{"Zählerstände an Anfang und Ende fehlen."});
        QVERIFY(!result.saldo);
    }

    // The meter goes back from 100 to 50, so the balance is -50, but nothing is allocated to
    // January and the energy lines cost 0 instead of becoming a credit. The annual fee is still
    // due: 31 of 365 days at 36.5 a year make 3.1.
    void negativeBalance()
    {
        SupplyComponent energy = part("energy", SupplyKind::indexed, 5.0);
        SupplyComponent fee = part("fee", SupplyKind::annual, 36.5);
        SupplyComponent pv = part("pv", SupplyKind::capacity, 36.5);
        const SupplyConfig config = configWith({energy, part("grid", SupplyKind::kWh, 0.1), fee, pv}, false);
        const SupplyResult result = price("2026-01-01", "2026-02-01",
                                          {reading("2026-01-01", 100), reading("2026-02-01", 50)}, config);
        QCOMPARE(result.saldo, Optional(-50));
        QCOMPARE(result.allocated, (QMap<QString, double>{{"2026-01", 0.0}}));
        // No BELIX month, but a zero quantity needs no price.
        for (const char* name : {"energy", "grid", "pv"}) {
            const SupplyLine* line = lineNamed(result, QLatin1String(name), "2026-01");
            // QVERIFY2 leaves the slot on failure, so the pointer is not null in the lines below.
            QVERIFY2(line, name);
            QCOMPARE(line->quantity, 0.0);
            QCOMPARE(line->amount, Optional(0.0));
        }
        const SupplyLine* annual = lineNamed(result, "fee", "2026-01");
        QVERIFY(near(annual->quantity, 31.0 / 365));
        QVERIFY(near(*annual->amount, 31 * 0.1));
        QCOMPARE(result.issues, QStringList{"Einspeisevergütung dokumentiert; separate Einspeisemessung und "
                                            "Abrechnung erforderlich."});
    }

    void profileWeightsMissing()
    {
        SupplyConfig config = configWith({part("energy", SupplyKind::kWh, 0.3, "2025-01-01", "2027-01-01")});
        // Contract and component both reach back to 2025, so that the absent weights are the one
        // thing wrong with this period.
        config.contracts[0].from = "2025-01-01";
        const Readings readings{reading("2025-11-15", 0), reading("2026-02-01", 100)};
        // The period touches three months, but January 2026 has a weight and raises no issue. The
        // balance needs only the two readings and is kept, while lines and allocation depend on
        // the weights and stay empty.
        const SupplyResult year2025 = price("2025-11-15", "2026-02-01", readings, config);
        QCOMPARE(year2025.issues,
                 (QStringList{"RLP-Gewicht/Quelle fehlt: 2025-11", "RLP-Gewicht/Quelle fehlt: 2025-12"}));
        QCOMPARE(year2025.saldo, Optional(100));
        QVERIFY(year2025.lines.isEmpty() && year2025.allocated.isEmpty());

        // Weights without a stated source count as missing, so both months are reported although
        // 2026 has its figures.
        config.profileSource.clear();
        const SupplyResult noSource =
            price("2026-01-01", "2026-03-01", {reading("2026-01-01", 0), reading("2026-03-01", 10)}, config);
        QCOMPARE(noSource.issues,
                 (QStringList{"RLP-Gewicht/Quelle fehlt: 2026-01", "RLP-Gewicht/Quelle fehlt: 2026-02"}));
    }

    void dailyReadings()
    {
        const SupplyConfig config = configWith({part("energy", SupplyKind::kWh, 0.5)});
        // A day's consumption is the next day's reading minus its own. Without a reading on 3
        // January neither 2 January nor 3 January can be computed, so one gap gives two issues.
        const Readings gap{reading("2026-01-01", 0), reading("2026-01-02", 2), reading("2026-01-04", 6)};
        const SupplyResult missing =
            price("2026-01-01", "2026-01-04", gap, config, {}, SupplyAllocation::readings);
        QCOMPARE(missing.issues,
                 (QStringList{"Tagesablesung fehlt: 2026-01-02", "Tagesablesung fehlt: 2026-01-03"}));

        // The last day's weight needs the reading that closes the period.
        const Readings daily{reading("2026-01-30", 0), reading("2026-01-31", 4), reading("2026-02-01", 10),
                             reading("2026-02-02", 8)};
        const SupplyResult priced =
            price("2026-01-30", "2026-02-02", daily, config, {}, SupplyAllocation::readings);
        QCOMPARE(priced.issues, QStringList{});
        // 30 January uses 4 and 31 January 6, which makes 10. On 1 February the meter goes back
        // from 10 to 8, so that month gets -2 and lowers the billed quantity to 8.
        QCOMPARE(priced.allocated, (QMap<QString, double>{{"2026-01", 10.0}, {"2026-02", -2.0}}));
        QVERIFY(near(*priced.total(), 8 * 0.5));
    }

    // The period holds two days, 30 June and 1 July. Both contracts name 1 July, one as its end
    // and one as its start; the day must go to the second alone, or there would be a third line or
    // an issue.
    void exclusiveContractEnd()
    {
        SupplyConfig config;
        SupplyContract june = SupplyFixtures::contract("2026-01-01", "2026-07-01", true,
                                                       {part("energy", SupplyKind::kWh, 0.2)});
        june.components[0].name = "Juni";
        SupplyContract july = SupplyFixtures::contract("2026-07-01", "2027-01-01", true,
                                                       {part("energy", SupplyKind::kWh, 0.4)});
        july.components[0].name = "Juli";
        config.contracts = {june, july};
        const SupplyResult result =
            price("2026-06-30", "2026-07-02", {reading("2026-06-30", 0), reading("2026-07-02", 10)}, config);
        QCOMPARE(result.issues, QStringList{});
        QCOMPARE(result.lines.size(), 2);
        QCOMPARE(result.lines[0].name, QStringLiteral("Juni"));
        QCOMPARE(result.lines[0].month, QStringLiteral("2026-06"));
        QCOMPARE(result.lines[1].name, QStringLiteral("Juli"));
        // The id joins contract, component and month with bars, both UUIDs in upper case without
        // braces. That makes 81 characters.
        QCOMPARE(result.lines[0].id, june.id.toString(QUuid::WithoutBraces).toUpper() + "|" +
                                         june.components[0].id.toString(QUuid::WithoutBraces).toUpper() +
                                         "|2026-06");
        QCOMPARE(result.lines[0].id.size(), 36 + 1 + 36 + 1 + 7);
    }

    void indexedWithoutItsMonth()
    {
        SupplyComponent energy = part("energy", SupplyKind::indexed, 5.0);
        energy.name = "Energie";
        const SupplyConfig config = configWith({energy});
        const Readings readings{reading("2026-01-01", 0), reading("2026-03-01", 100)};
        const SupplyResult result =
            price("2026-01-01", "2026-03-01", readings, config, {month("2026-01", 100)});
        // The February line stays in the result without an amount, and one such line is enough to
        // leave the whole total unset.
        QCOMPARE(result.issues, QStringList{"Betrag/BELIX fehlt: Energie · 2026-02"});
        QVERIFY(lineNamed(result, "Energie", "2026-01")->amount);
        QVERIFY(!lineNamed(result, "Energie", "2026-02")->amount);
        QVERIFY(!result.total());
        // The month's value prices every day of January.
        const double january = result.allocated.value("2026-01");
        // 0.075 * 100 + 5.0 is 12.5, and divided by 100 that is 0.125 per kWh of January's
        // allocated share.
        QVERIFY(near(*lineNamed(result, "Energie", "2026-01")->amount, january * (0.075 * 100 + 5.0) / 100));
    }

    void annualAndCapacityShares()
    {
        SupplyConfig config = configWith({part("fee", SupplyKind::annual, 53.0, "2028-01-01", "2029-01-01")});
        config.contracts[0].from = "2028-01-01";
        config.contracts[0].until = "2029-01-01";
        const SupplyResult leap =
            price("2028-01-01", "2029-01-01", {}, config, {}, SupplyAllocation::profile, 0.0);
        double quantity = 0;
        for (const SupplyLine& line : leap.lines)
            quantity += line.quantity;
        // Each day of 2028 counts as 1/366, so the twelve monthly lines add up to exactly one fee;
        // with 365 as the divisor they would exceed it.
        QVERIFY(near(quantity, 1.0));
        QCOMPARE(leap.lines.size(), 12);

        const QList<SupplyComponent> january{part("fee", SupplyKind::annual, 53.0),
                                             part("pv", SupplyKind::capacity, 37.1)};
        const SupplyResult withKVA =
            price("2026-01-01", "2026-02-01", {}, configWith(january), {}, SupplyAllocation::profile, 0.0);
        QVERIFY(near(lineNamed(withKVA, "fee", "2026-01")->quantity, 31.0 / 365));
        // 8.0 kVA for 31 of 365 days is about 0.679, which at 37.1 a year costs about 25.21.
        QVERIFY(near(lineNamed(withKVA, "pv", "2026-01")->quantity, 8.0 * 31 / 365));
        QVERIFY(near(*lineNamed(withKVA, "pv", "2026-01")->amount, 37.1 * 8.0 * 31 / 365));
        QCOMPARE(withKVA.issues, QStringList{});

        // Without compensation the capacity line is still listed, with quantity and amount 0,
        // rather than dropped.
        const SupplyResult noCompensation = price("2026-01-01", "2026-02-01", {}, configWith(january, false),
                                                  {}, SupplyAllocation::profile, 0.0);
        QCOMPARE(lineNamed(noCompensation, "pv", "2026-01")->quantity, 0.0);
        QCOMPARE(lineNamed(noCompensation, "pv", "2026-01")->amount, Optional(0.0));

        const SupplyResult noKVA =
            price("2026-01-01", "2026-02-01", {}, configWith(january, true, std::nullopt), {},
                  SupplyAllocation::profile, 0.0);
        // With no kVA figure the quantity falls back to the bare share of the year, and the amount
        // stays unset so that it cannot pass for a price for 1 kVA.
        QVERIFY(near(lineNamed(noKVA, "pv", "2026-01")->quantity, 31.0 / 365));
        QVERIFY(!lineNamed(noKVA, "pv", "2026-01")->amount);
        QCOMPARE(noKVA.issues, QStringList{"Abgerechnete Haus-Wechselrichterleistung in kVA fehlt."});
    }

    void exciseTier()
    {
        SupplyComponent excise = part("excise", SupplyKind::kWh, 0.05);
        excise.annualTierKWh = 20000;
        excise.upperTierValue = 0.03;
        QList<SupplyComponent> parts{excise};
        // An active COCITER contract holds every required cost item.
        for (const char* code : {"energy", "renewable", "transport", "distribution", "energyTax",
                                 "connection", "subscription", "networkFixed", "pvFee", "prosumer"})
            parts.append(part(QLatin1String(code), SupplyKind::kWh, 0.0));
        SupplyConfig config = configWith(parts);
        config.contracts[0].supplier = "COCITER";
        config.contracts[0].from = "2025-01-01";
        // A measured year of 40000 kWh: half the consumption at the upper rate.
        const Readings readings{reading("2025-02-01", 0), reading("2026-01-01", 36000),
                                reading("2026-02-01", 40000)};
        const SupplyResult result = price("2026-01-01", "2026-02-01", readings, config);
        QCOMPARE(result.issues, QStringList{"Akzisenstaffel über 20.000 kWh nicht hinterlegt."});
        // January uses 40000 - 36000 = 4000 kWh. Of the year's 40000 kWh, 20000 lie above the
        // tier, so the mixed rate is 0.04 and the line costs 160.
        QVERIFY(near(*lineNamed(result, "excise", "2026-01")->amount, 4000 * (0.5 * 0.05 + 0.5 * 0.03)));

        // Compared with its case: another spelling is not checked.
        config.contracts[0].supplier = "Cociter";
        QCOMPARE(price("2026-01-01", "2026-02-01", readings, config).issues, QStringList{});

        // Without the year's readings, the profile scales January to a year.
        config.contracts[0].supplier = "COCITER";
        const Readings january{reading("2026-01-01", 0), reading("2026-02-01", 1000)};
        const SupplyResult estimated = price("2026-01-01", "2026-02-01", january, config);
        // The year before the end has no weights for 2025: no annual figure, no tier price.
        QCOMPARE(estimated.issues, QStringList{"Betrag/BELIX fehlt: excise · 2026-01"});
        const QMap<QString, double> weights2026 = SupplyConfig::defaultWeights();
        // mid(4) keeps the key from the hyphen on, so 2026-01 becomes 2025-01 and the earlier year
        // gets the same profile.
        for (auto it = weights2026.cbegin(); it != weights2026.cend(); ++it)
            config.weights.insert(QStringLiteral("2025") + it.key().mid(4), it.value());
        const SupplyResult scaled = price("2026-01-01", "2026-02-01", january, config);
        QCOMPARE(scaled.issues, QStringList{});
        // January's weight is about 0.1175, so 1000 kWh scale to roughly 8500 kWh a year. That is
        // below the 20000 kWh tier, so the lower tier's rate applies throughout and the total is
        // 50.
        QVERIFY(near(*scaled.total(), 1000 * 0.05));
    }

    void issuesOnceAndLinesOrdered()
    {
        // Component b ends on 15 February, which leaves 14 days without a rate, but the issue must
        // appear once for the code and month. Listing b before a shows that lines are sorted by
        // month and name, not by configuration order.
        SupplyComponent b = part("b", SupplyKind::kWh, 0.1, "2026-01-01", "2026-02-15");
        b.name = "B";
        SupplyComponent a = part("a", SupplyKind::kWh, 0.2);
        a.name = "A";
        const SupplyConfig config = configWith({b, a});
        const SupplyResult result =
            price("2026-01-01", "2026-03-01", {reading("2026-01-01", 0), reading("2026-03-01", 59)}, config);
        QCOMPARE(result.issues, QStringList{"Satz fehlt: b · 2026-02"});
        QStringList order;
        for (const SupplyLine& line : result.lines)
            order << line.month + " " + line.name;
        QCOMPARE(order, (QStringList{"2026-01 A", "2026-01 B", "2026-02 A", "2026-02 B"}));
        QVERIFY(!result.total());

        // None of the 31 days has a contract, yet the month is named once. The total is unset, not
        // 0, although there are no lines.
        const SupplyResult outside =
            price("2027-01-01", "2027-02-01", {}, configWith({a}), {}, SupplyAllocation::profile, 0.0);
        QCOMPARE(outside.issues, QStringList{"Aktiver Vertrag fehlt: 2027-01"});
        QVERIFY(outside.lines.isEmpty());
        QVERIFY(!outside.total());
    }

    void otherMeterAndNoComponents()
    {
        SupplyConfig config = configWith({part("energy", SupplyKind::kWh, 0.3)});
        config.contracts[0].meter = "Zweitarif";
        config.contracts[0].components[0].register_ = "Zweitarif";
        QCOMPARE(price("2026-01-01", "2026-01-03", {}, config, {}, SupplyAllocation::profile, 0.0).issues,
                 QStringList{"Separate Zählwerksablesungen für Zweitarif erforderlich."});
        // The meter goes back to Eintarif first, or its own issue would come up again. A feed
        // component is not a cost, so a contract holding nothing else has none to bill.
        config.contracts[0].meter = "Eintarif";
        config.contracts[0].components[0].kind = SupplyKind::feed;
        config.contracts[0].components[0].register_ = "Eintarif";
        QCOMPARE(price("2026-01-01", "2026-01-03", {}, config, {}, SupplyAllocation::profile, 0.0).issues,
                 QStringList{"Keine Kostenbestandteile: Test"});
    }

    void zeroWeightSum()
    {
        SupplyConfig config = configWith({part("energy", SupplyKind::kWh, 0.3)});
        // A weight of 0 is present, so it does not count as missing, but shares cannot be formed
        // by dividing by a sum of 0. The balance from the readings is kept.
        config.weights["2026-01"] = 0;
        const SupplyResult result =
            price("2026-01-01", "2026-02-01", {reading("2026-01-01", 0), reading("2026-02-01", 10)}, config);
        QCOMPARE(result.issues, QStringList{"Gewichtung ergibt keine positive Summe."});
        QCOMPARE(result.saldo, Optional(10));
    }

    void scenarioBalanceReplacesReadings()
    {
        const SupplyConfig config = configWith({part("energy", SupplyKind::kWh, 0.3)});
        const SupplyResult result =
            price("2026-01-01", "2026-02-01", {}, config, {}, SupplyAllocation::profile, 100.0);
        QCOMPARE(result.saldo, Optional(100));
        QVERIFY(near(*result.total(), 30));
        // A balance that is not finite counts as none.
        const SupplyResult notFinite =
            price("2026-01-01", "2026-02-01", {}, config, {}, SupplyAllocation::profile, std::nan(""));
        QCOMPARE(notFinite.issues, QStringList{"Zählerstände an Anfang und Ende fehlen."});
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included below it; without
// that the meta-object code would be missing at link time.
ENLUMO_TEST(TariffMathTest)
#include "tst_TariffMath.moc"
