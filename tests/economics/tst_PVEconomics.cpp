/*
 * Exercises PVEconomics::calculate, which values a plant's generation day by day, from
 * commissioning up to a given moment, and returns points, counters, gaps and a payback day. One
 * group of cases passes a SupplyConfig and relies on the plant's fallback price, the other passes
 * an annual contract model with personal cards and index values. Small builders in the anonymous
 * namespace supply round inputs, so expected sums can be worked out by hand. Further cases cover
 * the month-end function and the PVDays helpers for day keys and row lookup. The month-end case
 * switches the process-wide TZ variable while it runs.
 */
#include "core/Dates.h"
#include "core/MeterError.h"
#include "economics/PVDays.h"
#include "economics/PVEconomics.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <ctime>

namespace {

// Turns a thrown MeterError into its message, so that a test can compare the text. An empty result
// means the check ran through; other exception types are not caught here and reach the caller.
QString failure(const std::function<void()>& check)
{
    try {
        check();
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

// The numbers give one euro steps: 366 a year is 1.00 a day in leap year 2024, and 10 kWh × 0.5 ×
// 0.2 earns 1.00. Changing one of them shifts the expected values in several tests.
PVInvestment plant(const QString& id = "house", const QString& commissioned = "2024-03-01")
{
    PVInvestment result(id, commissioned);
    result.configured = true;
    result.investment = 10;
    result.annualCost = 366;
    result.selfUse = 0.5;
    result.fallbackPrice = 0.2;
    return result;
}

// The key must be a parseable day, because the parse result is dereferenced without a check. An
// empty optional stands for a day without a reading, which differs from a reading of 0.
EnergyRow row(const QString& key, std::optional<double> house, std::optional<double> studio = {})
{
    EnergyRow result;
    result.date = *Dates::parse(key);
    result.house = house;
    result.studio = studio;
    return result;
}

QDateTime at(const QString& key, int hour = 0)
{
    // The hours are added as elapsed seconds from the start of the day, so on a day with a clock
    // change the wall clock can differ from the given hour.
    return Dates::startOfDay(*Dates::parse(key)).addSecs(hour * 3600);
}

// One contract for 2024 with two delivery months: March has a price, April has none and carries a
// reason instead. annualPath expects that reason back as the text of a gap.
AnnualCOCITER model()
{
    AnnualCOCITER result;
    result.retrieved = "2026-01-01";
    AnnualCOCITER::Contract contract;
    contract.start = "2024-01-01";
    contract.end = "2025-01-01";
    contract.cardMonth = "2024-01";
    contract.source = "https://lieferant.home.arpa/k.pdf";
    // A SHA-256 hash written in hex has 64 digits.
    contract.sha256 = QString(64, QLatin1Char('a'));
    result.contracts = {contract};
    AnnualCOCITER::Rate march;
    march.month = "2024-03";
    march.contractStart = "2024-01-01";
    // 27 ct + 3 ct = 30 ct, which matches the price of 0.3 € per kWh below.
    march.energyCT = 27;
    march.renewableCT = 3;
    march.price = 0.3;
    // April starts as a copy of March, so it keeps the contract start and the renewable part;
    // price and energy part must be reset explicitly.
    AnnualCOCITER::Rate april = march;
    april.month = "2024-04";
    april.price.reset();
    april.energyCT.reset();
    april.reason = "BELIX fehlt";
    result.rates = {march, april};
    return result;
}

} // namespace

class PVEconomicsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and again for each data row.
    void init() { TestSupport::useFreshHome(); }

    // Qt Test pairs this with completedMonthEnd by the _data suffix. Even the last day of a month
    // yields the end of the month before: 2024-03-31 gives 2024-02-29.
    void completedMonthEnd_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("expected");
        for (const QByteArray& zone : {QByteArray("America/New_York"), QByteArray("Pacific/Kiritimati")}) {
            QTest::addRow("first of a month, %s", zone.constData()) << zone << "2025-03-01"
                                                                    << "2025-02-28";
            QTest::addRow("leap March, %s", zone.constData()) << zone << "2024-03-31"
                                                              << "2024-02-29";
            QTest::addRow("1 January, %s", zone.constData()) << zone << "2025-01-01"
                                                             << "2024-12-31";
        }
    }
    void completedMonthEnd()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, day);
        QFETCH(QString, expected);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        // The C library takes up a changed TZ through tzset, so it follows both the switch and the
        // restore.
        tzset();
        for (int hour : {0, 12, 22}) { // 31 March has 23 hours
            const QDateTime end = PVEconomics::completedMonthEnd(at(day, hour));
            QCOMPARE(end, Dates::startOfDay(*Dates::parse(expected)));
        }
        qputenv("TZ", before);
        tzset();
    }

    void contractPath()
    {
        // No contracts: the fallback price, assumed.
        const QList<EnergyRow> rows = {row("2024-03-01", 10), row("2024-03-01", 99), row("2024-03-02", 4),
                                       row("2024-03-04", 0)};
        const PVResult result =
            PVEconomics::calculate(plant(), rows, SupplyConfig(), {}, at("2024-03-05", 17));
        // 1 to 5 March, both ends included: the day still running at 17:00 gets a point too.
        QCOMPARE(result.points.size(), qsizetype(5));
        // The first row of a day wins; income = generation × self-use × price.
        QCOMPARE(result.points[0].income, 10 * 0.5 * 0.2);
        QCOMPARE(result.points[0].runningCost, 1.0); // 366 / 366 in a leap year
        QCOMPARE(result.points[0].balance, -10 + 1.0 - 1.0);
        // Days 1, 2 and 4 count as valued, since the 0 kWh reading on 4 March is a known value.
        // Days 3 and 5 have no row, and known energy is 10 + 4 + 0.
        QCOMPARE(result.valuedDays, 3);
        QCOMPARE(result.assumedDays, 3);
        QCOMPARE(result.missingGenerationDays, 2);
        QCOMPARE(result.missingTariffDays, 0);
        QCOMPARE(result.knownEnergy, 14.0);
        QCOMPARE(result.gaps, (QList<PVGap>{{"2024-03-03", "2024-03-03", 1, "Erzeugungswert fehlt"},
                                            {"2024-03-05", "2024-03-05", 1, "Erzeugungswert fehlt"}}));
        QVERIFY(!result.payback);

        PVInvestment noFallback = plant();
        noFallback.fallbackPrice.reset();
        const PVResult unpriced =
            PVEconomics::calculate(noFallback, {row("2024-03-01", 10)}, SupplyConfig(), {}, at("2024-03-02"));
        // Both days lack a price, but only the first has a reading, so unvalued energy is 10. The
        // two neighbouring days stay separate gaps because their reasons differ; several reasons
        // for one day are joined with a semicolon.
        QCOMPARE(unpriced.missingTariffDays, 2);
        QCOMPARE(unpriced.unvaluedEnergy, 10.0);
        QCOMPARE(
            unpriced.gaps,
            (QList<PVGap>{{"2024-03-01", "2024-03-01", 1, "Kein verwendbarer Vertragspreis / Ersatzpreis"},
                          {"2024-03-02", "2024-03-02", 1,
                           "Erzeugungswert fehlt; Kein verwendbarer Vertragspreis / Ersatzpreis"}}));
    }

    void paybackAndRanges()
    {
        PVInvestment p = plant();
        p.annualCost = 0;
        p.investment = 1;
        // 10 kWh × 0.5 × 0.2 = 1 €: the balance reaches exactly 0 on the first day.
        QList<EnergyRow> rows;
        for (const QString& key : {"2024-03-01", "2024-03-02", "2024-03-03"})
            rows.append(row(key, 10));
        QCOMPARE(PVEconomics::calculate(p, rows, SupplyConfig(), {}, at("2024-03-03")).payback,
                 std::optional<QString>("2024-03-01"));
        // One more day without a row removes the payback, although the balance had already reached
        // 0 on 1 March.
        QVERIFY(!PVEconomics::calculate(p, rows, SupplyConfig(), {}, at("2024-03-04")).payback);
        // One point, and the empty result before commissioning.
        QCOMPARE(PVEconomics::calculate(p, rows, SupplyConfig(), {}, at("2024-03-01", 23)).points.size(),
                 qsizetype(1));
        QCOMPARE(PVEconomics::calculate(p, rows, SupplyConfig(), {}, at("2024-02-29", 23)), PVResult());
        p.configured = false;
        QCOMPARE(PVEconomics::calculate(p, rows, SupplyConfig(), {}, at("2024-03-03")), PVResult());
        p.selfUse = 2; // checked even when not configured
        QVERIFY(!failure([&] {
                     PVEconomics::calculate(p, rows, SupplyConfig(), {}, at("2024-03-03"));
                 }).isEmpty());
    }

    void hundredYears()
    {
        const PVInvestment p = plant("studio", "2000-01-01");
        const QDate first(2000, 1, 1);
        // Both ends count, so an offset of 36524 days gives 36525 points, 2000-01-01 to
        // 2099-12-31. That is 100 × 365 plus 25 leap days; one day more is refused.
        QCOMPARE(PVEconomics::calculate(p, {}, SupplyConfig(), {}, Dates::startOfDay(first.addDays(36524)))
                     .points.size(),
                 qsizetype(36525));
        QCOMPARE(failure([&] {
                     PVEconomics::calculate(p, {}, SupplyConfig(), {},
                                            Dates::startOfDay(first.addDays(36525)));
                 }),
                 QString("Zeitraum darf höchstens 100 Jahre umfassen."));
    }

    // The valuations write day keys digit by digit: as Dates::key does.
    void dayKeys()
    {
        // Years with fewer or more than four digits, a negative year and an invalid date are where
        // digit-by-digit writing could part from Dates::key.
        for (const QDate day :
             {QDate(1, 1, 1), QDate(9, 9, 9), QDate(999, 12, 31), QDate(1000, 1, 1), QDate(2024, 2, 29),
              QDate(2024, 10, 27), QDate(9999, 12, 31), QDate(10000, 1, 1), QDate(-5, 3, 4), QDate()})
            QCOMPARE(PVDays::key(day), Dates::key(day));
        for (QDate day(1999, 12, 1); day < QDate(2001, 3, 1); day = day.addDays(1))
            QCOMPARE(PVDays::key(day), Dates::key(day));
    }

    // Rows are found by their day; of two rows for one day the first counts.
    void rowsByDay()
    {
        const QList<EnergyRow> rows = {row("2024-03-02", 4, 1), row("2024-03-01", 10),
                                       row("2024-03-02", 99, 99)};
        const PVDays::Rows byDay(rows);
        // The lookup yields the address of the element in the caller's list, not of a copy, and
        // null for a day without a row or an invalid date. The list is deliberately out of date
        // order.
        QCOMPARE(byDay.at(QDate(2024, 3, 1)), &rows[1]);
        QCOMPARE(byDay.at(QDate(2024, 3, 2)), &rows[0]);
        QCOMPARE(byDay.at(QDate(2024, 3, 3)), nullptr);
        QCOMPARE(byDay.at(QDate()), nullptr);

        PVInvestment p = plant();
        p.annualCost = 0;
        const PVResult result = PVEconomics::calculate(p, rows, SupplyConfig(), {}, at("2024-03-03"));
        QCOMPARE(result.points.size(), qsizetype(3));
        QCOMPARE(result.points[0].day, QString("2024-03-01"));
        QCOMPARE(result.points[0].income, 10 * 0.5 * 0.2);
        QCOMPARE(result.points[1].income, 4 * 0.5 * 0.2);
        QCOMPARE(result.missingGenerationDays, 1);
        QCOMPARE(result.knownEnergy, 14.0);
    }

    void annualPath()
    {
        PVPersonalTariff card;
        card.from = "2024-04-10";
        card.until = "2024-04-12";
        card.source = "Vertrag";
        card.confirmed = true;
        card.indexed = true;
        PVPersonalTariff draft;
        draft.from = "2024-03-01";
        draft.until = "2024-03-02";
        draft.fixedGrossCT = 99;
        QList<EnergyRow> rows;
        // Twelve days, with only the studio value set; the plant's id "studio" selects that
        // column.
        for (QDate d(2024, 3, 31); d <= QDate(2024, 4, 11); d = d.addDays(1))
            rows.append(row(Dates::key(d), {}, 10));
        PVInvestment p = plant("studio", "2024-03-31");
        const PVResult result =
            PVEconomics::calculate(p, rows, model(), {card, draft}, {}, at("2024-04-11", 23));
        QCOMPARE(result.points[0].income, 10 * 0.5 * 0.3);
        // Only 31 March has a price. Of the eleven April days, nine fail on the model's missing
        // rate and two on the indexed card, which has no index value for 2024-04.
        QCOMPARE(result.valuedDays, 1);
        QCOMPARE(result.assumedDays, 1);
        QCOMPARE(result.gaps, (QList<PVGap>{{"2024-04-01", "2024-04-09", 9, "BELIX fehlt"},
                                            {"2024-04-10", "2024-04-11", 2,
                                             "Persönlicher Vertrag: abgeschlossener BELIX fehlt"}}));
        // With the card's month, it prices alone and is not assumed.
        const PVResult priced = PVEconomics::calculate(
            p, rows, model(), {card}, {{"2024-04", 100, "T", "x", false}}, at("2024-04-11", 23));
        // 31 March plus 10 and 11 April. Only the March day, priced from the model, is still
        // assumed.
        QCOMPARE(priced.valuedDays, 3);
        QCOMPARE(priced.assumedDays, 1);
        // 5 kWh × 0.16218 is 0.8109; the tolerance absorbs rounding in the computed price.
        QVERIFY(qAbs(priced.points.last().income - 10 * 0.5 * 0.16218) < 1e-12);
        // Outside every contract.
        p.commissioned = "2025-01-01";
        QCOMPARE(
            PVEconomics::calculate(p, {}, model(), {}, {}, at("2025-01-01")).gaps.first().reason,
            QString("Erzeugungswert fehlt; Keine zugeordnete Jahresvertragskarte / Liefermonat außerhalb der "
                    "recherchierten Historie"));
        // The model and cards are checked first.
        AnnualCOCITER broken = model();
        broken.version = 7;
        QCOMPARE(failure([&] { PVEconomics::calculate(p, {}, broken, {}, {}, at("2025-01-01")); }),
                 QString("Ungültige Jahresvertrags-Annahme."));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included
// after it.
ENLUMO_TEST(PVEconomicsTest)
#include "tst_PVEconomics.moc"
