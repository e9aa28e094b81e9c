/*
 * Tests the one-time migration of old tariffs and cost plans into supply contracts. Each test
 * feeds migrate with values from the two builders and then reads the contracts it appended: their
 * periods, components, notes and flags. Tariffs come before plans, both after the contracts
 * already present. The migrated flag is what makes a second call do nothing.
 */
#include "supply/SupplyConfig.h"
#include "support/TestRegistry.h"

#include <QSet>
#include <QTest>

namespace {

// monthlyBase is an amount per month, whereas the contract made from it holds a yearly one. The
// credit also decides the contract's compensation flag, which is set when the credit is 0.
LegacyTariff tariff(const QString& day, double price, double credit = 0, double monthlyBase = 0)
{
    return {day, price, credit, monthlyBase};
}

LegacyCostPlan plan(double price, bool enabled = true, double feedPrice = 0)
{
    LegacyCostPlan result;
    result.enabled = enabled;
    result.price = price;
    result.feedPrice = feedPrice;
    result.monthlyBase = 10;
    result.monthlyAdvance = 85;
    result.paid = 1200;
    return result;
}

// Reduces contracts to "from–until" texts, so one comparison covers number, order and dates.
QStringList periods(const QList<SupplyContract>& contracts)
{
    QStringList result;
    for (const SupplyContract& contract : contracts)
        result << contract.from + "–" + contract.until;
    return result;
}

} // namespace

class SupplyMigrationTest : public QObject
{
    Q_OBJECT

private slots:
    // Tariffs are passed newest first but come out by date, each ending where the next begins and
    // the last at 2100-01-01. Plans run for one year each. The disabled plan and the keys "Winter"
    // and "2022-13-01", which are no dates, give no contract.
    void tariffsThenPlansAfterTheExistingContracts()
    {
        SupplyConfig config;
        config.contracts = {SupplyContract::cociter()};
        const QMap<QString, LegacyCostPlan> plans{
            {"2024-10-01", plan(0.3)},        {"2023-10-01", plan(0.25)}, {"2024-02-29", plan(0.28)},
            {"2022-05-01", plan(0.2, false)}, {"Winter", plan(0.2)},      {"2022-13-01", plan(0.2)}};
        config.migrate({tariff("2024-03-01", 0.32), tariff("2023-01-01", 0.29)}, plans);
        QVERIFY(config.migrated);
        // mid(1) skips the template that was there before. The plan of 2024-02-29 ends on
        // 2025-02-28 because 2025 has no 29 February.
        QCOMPARE(periods(config.contracts.mid(1)),
                 (QStringList{"2023-01-01–2024-03-01", "2024-03-01–2100-01-01", "2023-10-01–2024-10-01",
                              "2024-02-29–2025-02-28", "2024-10-01–2025-10-01"}));
        QCOMPARE(config.contracts[1].components[0].value, std::optional<double>(0.29));
        QCOMPARE(config.contracts[3].components[0].value, std::optional<double>(0.25));

        QSet<QUuid> ids;
        for (const SupplyContract& contract : config.contracts) {
            ids.insert(contract.id);
            for (const SupplyComponent& part : contract.components)
                ids.insert(part.id);
            QVERIFY(!contract.active);
        }
        // A set drops repeated values, so the full count proves that no id occurs twice: 6
        // contracts, 12 components of the template and 3 for each of the 5 migrated contracts, 33
        // in all.
        QCOMPARE(ids.size(), 6 + 12 + 5 * 3);
        QCOMPARE(&config.validated(), &config);
    }

    // Each tariff gives three components covering the whole contract period. The credit of 0.0
    // makes the first contract a compensation contract, the 0.05 of the second does not.
    void contractFromATariff()
    {
        SupplyConfig config;
        config.migrate({tariff("2023-01-01", 0.29, 0.0, 12.5), tariff("2024-01-01", 0.3, 0.05)}, {});
        const SupplyContract& first = config.contracts[0];
        QCOMPARE(first.supplier, QStringLiteral("Übernommener Tarif"));
        QCOMPARE(first.product, QStringLiteral("Altdaten · bitte prüfen"));
        QCOMPARE(first.note, QStringLiteral("Aus planning.json. Inaktiv zur Vermeidung doppelter Kosten."));
        QVERIFY(first.compensation && first.cooperative && !first.houseKVA && first.cardMonth.isEmpty());
        QVERIFY(!config.contracts[1].compensation);
        QStringList codes;
        for (const SupplyComponent& part : first.components) {
            codes << part.code + "/" + part.name + "/" + SupplyKinds::rawValue(part.kind) + "/" +
                         SupplyCategories::rawValue(part.category);
            QCOMPARE(part.source, QStringLiteral("Migration – Originaldatei bleibt erhalten"));
            QCOMPARE(part.from, first.from);
            QCOMPARE(part.until, first.until);
            QVERIFY(part.value.has_value());
        }
        QCOMPARE(codes, (QStringList{"energy/energy/€/kWh/Energie", "base/base/€/Jahr/Fixkosten",
                                     "feed/feed/Einspeisung €/kWh/Energie"}));
        // The monthly 12.5 becomes 12 × 12.5 = 150 per year.
        QCOMPARE(first.components[1].value, std::optional<double>(150.0));
        // A credit of zero is stored as a known rate of 0.0, not as an open one.
        QCOMPARE(first.components[2].value, std::optional<double>(0.0));
    }

    // Amounts in the note have one decimal, so 120 reads "120.0". The fixed text ends with a
    // space, which remains when the plan has no note and otherwise separates the plan's own note.
    void costPlanNote()
    {
        SupplyConfig config;
        LegacyCostPlan withNote = plan(0.3, true, 0.04);
        withNote.paid = 85.5;
        withNote.monthlyAdvance = 120;
        withNote.note = "Abschlag 2024";
        config.migrate({}, {{"2024-01-01", plan(0.3)}, {"2025-01-01", withNote}});
        QCOMPARE(config.contracts[0].note,
                 QStringLiteral(
                     "Aus insights.json. Alter Sammelbetrag gezahlt: 1200.0 €, Monatsabschlag 85.0 €. "
                     "Bitte mit tatsächlichen Zahlungen abgleichen; keine automatische Doppelbuchung. "));
        QVERIFY(config.contracts[1].note.contains("gezahlt: 85.5 €, Monatsabschlag 120.0 €."));
        QVERIFY(config.contracts[1].note.endsWith("Doppelbuchung. Abschlag 2024"));
        QVERIFY(config.contracts[0].compensation);
        QVERIFY(!config.contracts[1].compensation);
        QCOMPARE(config.contracts[1].components[2].value, std::optional<double>(0.04));
    }

    // Even an empty migration sets the flag. The second call brings real data and must still
    // change nothing, otherwise old costs could be added again later.
    void runsOnce()
    {
        SupplyConfig config;
        config.migrate({}, {});
        QVERIFY(config.migrated);
        QVERIFY(config.contracts.isEmpty());
        const SupplyConfig before = config;
        config.migrate({tariff("2023-01-01", 0.29)}, {{"2024-01-01", plan(0.3)}});
        QCOMPARE(config, before);
    }
};

ENLUMO_TEST(SupplyMigrationTest)
#include "tst_SupplyMigration.moc"
