/*
 * Checks the figures that SupplyResult derives from its lines: the total, and that total per unit
 * of saldo or consumption. Each data row names the inputs and the expected figures; withAmounts
 * turns amounts, issues and saldo into a result, while the consumption goes straight to
 * perConsumption. A figure without a basis is expected to be an empty optional, not zero, and a
 * missing total leaves both ratios empty as well.
 */
#include "supply/SupplyResult.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <limits>

using Optional = std::optional<double>;
Q_DECLARE_METATYPE(Optional)

namespace {

// Lines are numbered from 1 and otherwise alike, so results differ only in amounts, issues and
// saldo. An empty optional makes a line without an amount.
SupplyResult withAmounts(const QList<Optional>& amounts, const QStringList& issues = {}, Optional saldo = {})
{
    SupplyResult result;
    int n = 0;
    for (const Optional& amount : amounts)
        result.lines.append({QString::number(++n), QStringLiteral("2026-01"), QStringLiteral("x"),
                             SupplyCategory::energy, 1.0, amount});
    result.issues = issues;
    result.saldo = saldo;
    return result;
}

} // namespace

class SupplyResultTest : public QObject
{
    Q_OBJECT

private slots:
    void derivedFigures_data()
    {
        QTest::addColumn<QList<Optional>>("amounts");
        QTest::addColumn<QStringList>("issues");
        QTest::addColumn<Optional>("saldo");
        QTest::addColumn<Optional>("consumption");
        QTest::addColumn<Optional>("total");
        QTest::addColumn<Optional>("perSaldo"); // threshold 10
        QTest::addColumn<Optional>("perConsumption");
        const double max = std::numeric_limits<double>::max();

        QTest::newRow("no lines") << QList<Optional>{} << QStringList{} << Optional(20) << Optional(20)
                                  << Optional() << Optional() << Optional();
        // The total is 10 - 2.5 = 7.5, which gives 7.5 / 10 = 0.75 per saldo and 7.5 / 5 = 1.5 per
        // consumption.
        QTest::newRow("10 and -2.5") << QList<Optional>{10.0, -2.5} << QStringList{} << Optional(10)
                                     << Optional(5) << Optional(7.5) << Optional(0.75) << Optional(1.5);
        QTest::newRow("one line without amount")
            << QList<Optional>{10.0, Optional()} << QStringList{} << Optional(20) << Optional(20)
            << Optional() << Optional() << Optional();
        QTest::newRow("one issue") << QList<Optional>{10.0} << QStringList{"Satz fehlt: x · 2026-01"}
                                   << Optional(20) << Optional(20) << Optional() << Optional() << Optional();
        // Twice the largest double is infinity, which must come out as no total rather than as a
        // figure.
        QTest::newRow("sum overflows") << QList<Optional>{max, max} << QStringList{} << Optional(20)
                                       << Optional(20) << Optional() << Optional() << Optional();
        QTest::newRow("saldo 9.99 below threshold")
            << QList<Optional>{10.0} << QStringList{} << Optional(9.99) << Optional() << Optional(10.0)
            << Optional() << Optional();
        QTest::newRow("negative saldo and consumption")
            << QList<Optional>{10.0} << QStringList{} << Optional(-5) << Optional(-5) << Optional(10.0)
            << Optional() << Optional();
        // Zero consumption would make the ratio 10 / 0; the total still stands.
        QTest::newRow("no saldo, zero consumption")
            << QList<Optional>{10.0} << QStringList{} << Optional() << Optional(0) << Optional(10.0)
            << Optional() << Optional();
    }
    void derivedFigures()
    {
        QFETCH(QList<Optional>, amounts);
        QFETCH(QStringList, issues);
        QFETCH(Optional, saldo);
        QFETCH(Optional, consumption);
        QFETCH(Optional, total);
        QFETCH(Optional, perSaldo);
        QFETCH(Optional, perConsumption);
        const SupplyResult result = withAmounts(amounts, issues, saldo);
        QCOMPARE(result.total(), total);
        QCOMPARE(result.perSaldo(10), perSaldo);
        QCOMPARE(result.perConsumption(consumption), perConsumption);
    }

    // A saldo equal to the threshold counts: 10 / 10 = 1.0, where 9.99 above gives nothing.
    void thresholdIsInclusive() { QCOMPARE(withAmounts({10.0}, {}, 10.0).perSaldo(10), Optional(1.0)); }
};

ENLUMO_TEST(SupplyResultTest)
#include "tst_SupplyResult.moc"
