/*
 * Checks the lifetime cost calculation for a plant and for a scenario against figures worked out
 * independently. Most cases start from example(), a small plant with round numbers, and change one
 * assumption at a time so that a wrong result points to one term. Data rows carry plants, expected
 * figures or whole calls into the test functions. Successful results are compared through close(),
 * while failure() turns a thrown MeterError into its message.
 */
#include "core/MeterError.h"
#include "economics/PVInvestment.h"
#include "economics/PVLifetimeMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>
#include <functional>

// The data tables hold these types as column values, and addColumn() and QFETCH find them through
// their meta types.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(PVInvestment)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// The examples' plant: 500 € invested, 20 € a year, five years, 100 kWh in
// the first year, no discount, no degradation, no replacement.
PVInvestment example(double discount = 0, double degradation = 0, double replacementCost = 0)
{
    // At zero discount the figures can be checked by hand: 500 / 5 = 100 depreciation a year, 500
    // + 5 · 20 = 600 costs, 5 · 100 = 500 kWh, and 600 / 500 = 1.2 per kWh.
    PVInvestment plant(QStringLiteral("house"), QStringLiteral("2020-08-01"));
    plant.investment = 500;
    plant.annualCost = 20;
    PVLifetimeAssumptions a;
    a.years = 5;
    a.discountPercent = discount;
    a.degradationPercent = degradation;
    a.firstYearKWh = 100;
    a.replacementCost = replacementCost;
    a.replacementYear = 3;
    plant.lifetime = a;
    return plant;
}

// The tolerance is relative above 1 and absolute below it, so an expected 0 still allows 1e-9. For
// 600 it is 6e-7. A NaN fails, because every comparison with it is false.
bool close(double actual, double expected)
{
    return std::fabs(actual - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

// An empty result means that the step did not throw, so an expected message also fails when the
// error is missing. Exceptions of other types pass through.
QString failure(const std::function<void()>& step)
{
    try {
        step();
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class PVLifetimeMathTest : public QObject
{
    Q_OBJECT

private slots:
    // The expected LCOE is an optional: rows without a first-year yield expect no value at all,
    // not 0.
    void examples_data()
    {
        QTest::addColumn<PVInvestment>("plant");
        QTest::addColumn<double>("depreciation");
        QTest::addColumn<double>("annuity");
        QTest::addColumn<double>("costs");
        QTest::addColumn<double>("energy");
        QTest::addColumn<std::optional<double>>("lcoe");

        QTest::newRow("no discount, no degradation")
            << example() << 100.0 << 100.0 << 600.0 << 500.0 << std::optional<double>(1.2);
        QTest::newRow("replacement in year 3")
            << example(0, 0, 50) << 100.0 << 100.0 << 650.0 << 500.0 << std::optional<double>(1.3);
        // Each year keeps 90 % of the year before, starting at the full 100 kWh in year 1. The sum
        // is 409.51 kWh, which gives about 1.465 per kWh. Costs do not degrade.
        const double degraded = 100 + 90 + 81 + 72.9 + 65.61;
        QTest::newRow("10 % degradation")
            << example(0, 10) << 100.0 << 100.0 << 600.0 << degraded << std::optional<double>(600 / degraded);
        // Closed forms of the discounted sums over five years at 10 %.
        const double annuityFactor = 0.1 / (1 - std::pow(1.1, -5));
        const double presentOfOne = (1 - std::pow(1.1, -5)) / 0.1;
        QTest::newRow("10 % discount")
            << example(10) << 100.0 << 500 * annuityFactor << 500 + 20 * presentOfOne << 100 * presentOfOne
            << std::optional<double>((500 + 20 * presentOfOne) / (100 * presentOfOne));
        PVInvestment noEnergy = example(10);
        // Costs and annuity still come out without a yield; only the energy drops to 0 and the
        // LCOE disappears.
        noEnergy.lifetime->firstYearKWh.reset();
        QTest::newRow("no first-year energy") << noEnergy << 100.0 << 500 * annuityFactor
                                              << 500 + 20 * presentOfOne << 0.0 << std::optional<double>();
        // No lifetime is set, so the calculation has to supply one: 2400 / 120 gives 20 years, and
        // the annuity equal to the depreciation shows a zero discount rate.
        PVInvestment defaults(QStringLiteral("studio"), QStringLiteral("2023-05-01"));
        defaults.investment = 2400;
        defaults.annualCost = 30;
        QTest::newRow("no lifetime: the defaults")
            << defaults << 120.0 << 120.0 << 2400.0 + 20 * 30 << 0.0 << std::optional<double>();
        PVInvestment late = example(0, 0, 0);
        // Year 12 lies outside the five-year life. With a replacement cost of 0 it is accepted,
        // and the figures equal those of the first row.
        late.lifetime->replacementYear = 12;
        QTest::newRow("replacement year beyond the life")
            << late << 100.0 << 100.0 << 600.0 << 500.0 << std::optional<double>(1.2);
    }

    void examples()
    {
        QFETCH(PVInvestment, plant);
        QFETCH(double, depreciation);
        QFETCH(double, annuity);
        QFETCH(double, costs);
        QFETCH(double, energy);
        QFETCH(std::optional<double>, lcoe);
        const PVLifetimeResult result = PVLifetimeMath::calculate(plant);
        QVERIFY2(close(result.depreciationPerYear, depreciation),
                 qPrintable(QString::number(result.depreciationPerYear, 'g', 17)));
        QVERIFY2(close(result.capitalAnnuity, annuity),
                 qPrintable(QString::number(result.capitalAnnuity, 'g', 17)));
        QVERIFY2(close(result.presentCosts, costs),
                 qPrintable(QString::number(result.presentCosts, 'g', 17)));
        QVERIFY2(close(result.presentEnergy, energy),
                 qPrintable(QString::number(result.presentEnergy, 'g', 17)));
        // Presence is compared before the value, so the dereference below is reached only when
        // both optionals hold a number.
        QCOMPARE(result.lcoe.has_value(), lcoe.has_value());
        if (lcoe)
            QVERIFY2(close(*result.lcoe, *lcoe), qPrintable(QString::number(*result.lcoe, 'g', 17)));
    }

    // Compares with rounded decimal constants instead of formulas, which would catch a mistake
    // shared by the calculation and the closed forms above.
    void approximateFiguresOfTheTenPercentExample()
    {
        const PVLifetimeResult result = PVLifetimeMath::calculate(example(10));
        QCOMPARE(std::round(result.capitalAnnuity / 500 * 1e7) / 1e7, 0.2637975);
        QCOMPARE(std::round(result.capitalAnnuity * 1e4) / 1e4, 131.8987);
        QCOMPARE(std::round(result.presentCosts * 1e4) / 1e4, 575.8157);
        QCOMPARE(std::round(result.presentEnergy * 1e4) / 1e4, 379.0787);
        QCOMPARE(std::round(*result.lcoe * 1e6) / 1e6, 1.518987);
        QCOMPARE(std::round(*PVLifetimeMath::calculate(example(0, 10)).lcoe * 1e5) / 1e5, 1.46517);
    }

    void smallRateKeepsItsDigits()
    {
        // At a tiny rate the naive 1 − (1 + r)^−n loses most digits; the
        // factor must still lie just above 1/n.
        PVInvestment plant = example(1e-10);
        plant.lifetime->years = 20;
        const double factor = PVLifetimeMath::calculate(plant).capitalAnnuity / 500;
        const double r = 1e-12;
        // With n = 20 this is 0.05 plus about 5.25e-13. The tolerance of 1e-15 is far smaller than
        // that excess, so a result of plain 1/n would fail.
        const double expected = (1 + r * 21 / 2) / 20; // the series to first order
        QVERIFY2(std::fabs(factor - expected) <= 1e-15,
                 qPrintable(QString::number(factor - expected, 'g', 17)));
    }

    void failures_data()
    {
        QTest::addColumn<std::function<void()>>("step");
        QTest::addColumn<QString>("message");

        PVInvestment crowded = example();
        // The optional list must exist before append() is called through it. The names S0 to S20
        // all differ, so the count of 21 is the only reason to fail.
        crowded.scenarios = QList<PVScenario>();
        for (int i = 0; i < 21; ++i)
            crowded.scenarios->append(PVScenario(crowded, QStringLiteral("S%1").arg(i)));
        QTest::newRow("21 scenarios")
            << std::function<void()>([crowded] { PVLifetimeMath::calculate(crowded); })
            << QStringLiteral("Maximal 20 eindeutige Szenarien je Anlage.");
        PVInvestment priced = example();
        priced.fallbackPrice = 12;
        QTest::newRow("bad fallback price")
            << std::function<void()>([priced] { PVLifetimeMath::calculate(priced); })
            << QStringLiteral("Ersatzpreis muss zwischen 0 und 10 €/kWh liegen.");
        // Three blanks count as an empty name.
        PVScenario blank(example(), QStringLiteral("   "));
        QTest::newRow("blank scenario name") << std::function<void()>([blank] { blank.result(); })
                                             << QStringLiteral("Szenarioname und Kosten prüfen.");
        PVScenario zeroYield(example(), QStringLiteral("Null"));
        // A yield of 0 is an error, unlike a missing yield, which merely leaves out the LCOE.
        zeroYield.assumptions.firstYearKWh = 0;
        QTest::newRow("scenario without positive yield")
            << std::function<void()>([zeroYield] { zeroYield.result(); })
            << QStringLiteral("Erwarteter Ertrag im ersten Betriebsjahr muss positiv sein.");
    }

    void failures()
    {
        QFETCH(std::function<void()>, step);
        QFETCH(QString, message);
        QCOMPARE(failure(step), message);
    }

    void scenarioIgnoresItsPlant()
    {
        // A studio plant with a bad fallback price: the scenario made from it
        // is computed on its own values only.
        PVInvestment studio = example(10);
        studio.id = QStringLiteral("studio");
        studio.selfUse = 0.2;
        // The scenario takes over the plant's values here, so the price set on the plant
        // afterwards does not reach it.
        const PVScenario scenario(studio, QStringLiteral("Wie Anlage"));
        studio.fallbackPrice = 99;
        const PVLifetimeResult fromScenario = scenario.result();
        // calculate() checks the fallback price, so 99 has to be cleared before the plant itself
        // can serve as the reference.
        studio.fallbackPrice.reset();
        const PVLifetimeResult fromPlant = PVLifetimeMath::calculate(studio);
        QCOMPARE(fromScenario.presentCosts, fromPlant.presentCosts);
        QCOMPARE(fromScenario.presentEnergy, fromPlant.presentEnergy);
        QCOMPARE(fromScenario.capitalAnnuity, fromPlant.capitalAnnuity);
        QCOMPARE(fromScenario.lcoe, fromPlant.lcoe);
    }
};

ENLUMO_TEST(PVLifetimeMathTest)
#include "tst_PVLifetimeMath.moc"
