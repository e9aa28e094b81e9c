#include "app/SupplyLegacy.h"
#include "support/TestRegistry.h"

#include <QTest>

class SupplyLegacyTest : public QObject
{
    Q_OBJECT

private slots:
    // Every field lands where the migration reads it: a swap of two prices
    // would pass any type check.
    void fieldsArriveInPlace()
    {
        TariffChange tariff;
        tariff.day = "2023-01-01";
        tariff.price = 0.31;
        tariff.credit = 0.04;
        tariff.monthlyBase = 12.5;
        const QList<LegacyTariff> tariffs = SupplyLegacy::tariffs({tariff});
        QCOMPARE(tariffs.size(), 1);
        QCOMPARE(tariffs[0].day, QStringLiteral("2023-01-01"));
        QCOMPARE(tariffs[0].price, 0.31);
        QCOMPARE(tariffs[0].credit, 0.04);
        QCOMPARE(tariffs[0].monthlyBase, 12.5);

        CostPlan plan;
        plan.enabled = true;
        plan.price = 0.3;
        plan.feedPrice = 0.05;
        plan.monthlyBase = 10;
        plan.monthlyAdvance = 85;
        plan.paid = 1200;
        plan.note = "Alt";
        const QMap<QString, LegacyCostPlan> plans = SupplyLegacy::plans({{"2024-01-01", plan}});
        const LegacyCostPlan& legacy = plans.value("2024-01-01");
        QVERIFY(legacy.enabled);
        QCOMPARE(legacy.price, 0.3);
        QCOMPARE(legacy.feedPrice, 0.05);
        QCOMPARE(legacy.monthlyBase, 10.0);
        QCOMPARE(legacy.monthlyAdvance, 85.0);
        QCOMPARE(legacy.paid, 1200.0);
        QCOMPARE(legacy.note, QStringLiteral("Alt"));
    }
};

ENLUMO_TEST(SupplyLegacyTest)
#include "tst_SupplyLegacy.moc"
