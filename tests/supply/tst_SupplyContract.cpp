/*
 * Checks the contract template: the values and components it yields for a given start date, how
 * validation takes it, and its JSON form. Each test builds its own contract, so no state passes
 * between tests. Two helpers reduce a contract to its ids or codes, and validation is judged by
 * the text messageOf returns, where an empty string means nothing was refused.
 */
#include "SupplyFixtures.h"
#include "core/DataError.h"
#include "supply/SupplyConfig.h"
#include "support/TestRegistry.h"

#include <QSet>
#include <QTest>

using SupplyFixtures::messageOf;
using SupplyFixtures::templateValues;

namespace {

// The contract's own id goes in first, so twelve components with distinct ids give 13, and a
// repeated id shows as a smaller set.
QSet<QUuid> ids(const SupplyContract& contract)
{
    QSet<QUuid> result{contract.id};
    for (const SupplyComponent& part : contract.components)
        result.insert(part.id);
    return result;
}

// Keeps list order and repeats, so a test can pin positions and see a code that occurs twice.
QStringList codes(const SupplyContract& contract)
{
    QStringList result;
    for (const SupplyComponent& part : contract.components)
        result << part.code;
    return result;
}

// The template in a configuration of its own, activated, as the user would.
QString checkActivated(SupplyContract contract)
{
    SupplyConfig config;
    contract.active = true;
    config.contracts = {contract};
    return messageOf([&] { config.validated(); });
}

} // namespace

class SupplyContractTest : public QObject
{
    Q_OBJECT

private slots:
    void templateFollowsTheCard()
    {
        const SupplyContract c = SupplyContract::cociter(templateValues(QDate(2026, 7, 1)));
        QCOMPARE(c.supplier, QStringLiteral("COCITER"));
        QCOMPARE(c.product, QStringLiteral("RCVar YMR Coop"));
        QCOMPARE(c.cardMonth, QStringLiteral("2026-08"));
        QCOMPARE(c.from, QStringLiteral("2026-07-01"));
        QCOMPARE(c.until, QStringLiteral("2027-07-01"));
        QCOMPARE(c.houseKVA, std::optional<double>(8.0));
        QVERIFY(!c.active && c.compensation && c.cooperative);
        QVERIFY(c.note.startsWith(QStringLiteral("Verlängerung 01.07.2026. Nur Haus ist kVA-pflichtig;")));
        QVERIFY(c.note.endsWith(QStringLiteral("Ende exklusiv. Netz-/Steuersätze 2027 noch offen.")));
        QCOMPARE(codes(c),
                 (QStringList{"energy", "renewable", "transport", "distribution", "energyTax", "excise",
                              "excise", "connection", "subscription", "networkFixed", "pvFee", "prosumer"}));
        QCOMPARE(ids(c).size(), 13);

        const SupplyComponent& energy = c.components[0];
        QCOMPARE(energy.kind, SupplyKind::indexed);
        // Worked through: 1.06 * (7.5 + 5.0) / 100 = 0.1325.
        QCOMPARE(energy.gross(100, std::nullopt), std::optional<double>(1.06 * (0.075 * 100 + 5.0) / 100));
        QCOMPARE(energy.source,
                 QStringLiteral("https://lieferant.test/wp-content/uploads/RCVar_YMR_Coop-2608-de.pdf"
                                " · geprüft 26.10.2026 · SHA256 ") +
                     QString(64, QLatin1Char('a')));
        QCOMPARE(c.components[7].vat, 0.0);
        // The prosumer entry stops at the turn of the year, while pvFee runs on to the contract's
        // own end.
        QCOMPARE(c.components[11].until, QStringLiteral("2027-01-01"));
        QCOMPARE(c.components[10].until, QStringLiteral("2027-07-01"));
    }

    void excisesAdjoinAtTheCardMonth()
    {
        const SupplyContract c = SupplyContract::cociter(templateValues(QDate(2026, 7, 1)));
        // The later excise stands first in the list, the earlier one after it. End dates are
        // exclusive, so june.until equal to august.from leaves neither a gap nor an overlap.
        const SupplyComponent& august = c.components[5];
        const SupplyComponent& june = c.components[6];
        QCOMPARE(june.code, august.code);
        QCOMPARE(june.name, august.name);
        QCOMPARE(june.from, QStringLiteral("2026-07-01"));
        QCOMPARE(june.until, QStringLiteral("2026-08-01"));
        QCOMPARE(august.from, QStringLiteral("2026-08-01"));
        QCOMPARE(june.value, std::optional<double>(0.0503288));
        QCOMPARE(june.source,
                 QStringLiteral("https://lieferant.test/wp-content/uploads/RCVar_YMR_Coop-2606-fr.pdf"));
        QVERIFY(june.source != august.source);
        QVERIFY(june.id != august.id);
    }

    void everyCallHasFreshIds()
    {
        const SupplyContract a = SupplyContract::cociter();
        const SupplyContract b = SupplyContract::cociter();
        QVERIFY(!ids(a).intersects(ids(b)));
        // The household's own start and kVA.
        QCOMPARE(a.from, QStringLiteral("2026-07-01"));
        QCOMPARE(a.houseKVA, std::optional<double>(8.0));
    }

    void templatePassesForAnyStart_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<int>("components");
        QTest::addColumn<QString>("firstExciseFrom");
        // A July start needs one excise up to August and one from August, hence 12 components; a
        // start in or after August leaves out the earlier one, hence 11. The list puts the later
        // excise first, so this row expects 2026-08-01, and an October start moves that date to
        // 2026-10-01.
        QTest::newRow("household's start") << QDate(2026, 7, 1) << 12 << "2026-08-01";
        QTest::newRow("on the card month") << QDate(2026, 8, 1) << 11 << "2026-08-01";
        QTest::newRow("after the card month") << QDate(2026, 10, 1) << 11 << "2026-10-01";
        // From the turn of the year four components remain. No excise is among them, so the
        // expected date is empty.
        QTest::newRow("at the year end") << QDate(2027, 1, 1) << 4 << QString();
        QTest::newRow("after the year end") << QDate(2027, 3, 1) << 4 << QString();
    }
    void templatePassesForAnyStart()
    {
        QFETCH(QDate, start);
        QFETCH(int, components);
        QFETCH(QString, firstExciseFrom);
        const SupplyContract c = SupplyContract::cociter(templateValues(start));
        QCOMPARE(c.components.size(), components);
        SupplyConfig config;
        config.contracts = {c};
        QCOMPARE(messageOf([&] { config.validated(); }), QString());
        for (const SupplyComponent& part : c.components)
            QVERIFY(part.from >= c.from);
        // indexOf gives -1 when there is no excise, which the next line turns into the empty
        // string of the last two rows.
        const qsizetype excise = codes(c).indexOf(QStringLiteral("excise"));
        QCOMPARE(excise >= 0 ? c.components[excise].from : QString(), firstExciseFrom);
        if (components == 4)
            QCOMPARE(codes(c), (QStringList{"energy", "renewable", "subscription", "pvFee"}));
    }

    void activatedTemplateHasAllCodes()
    {
        // The template is built inactive and templatePassesForAnyStart validates it that way; here
        // the active flag is set first.
        QCOMPARE(checkActivated(SupplyContract::cociter(templateValues(QDate(2026, 7, 1)))), QString());
    }

    void jsonRoundTripsAndRequiresComponents()
    {
        SupplyContract c = SupplyContract::cociter(templateValues(QDate(2026, 7, 1)));
        c.houseKVA = std::nullopt;
        const QJsonObject json = c.toJson();
        QVERIFY(!json.contains(QStringLiteral("houseKVA")));
        // Equality shows that a missing houseKVA reads back as no value; the explicit null below
        // must read the same.
        QCOMPARE(SupplyContract::fromJson(json), c);

        QJsonObject withNull = json;
        withNull.insert(QStringLiteral("houseKVA"), QJsonValue::Null);
        QVERIFY(!SupplyContract::fromJson(withNull).houseKVA);

        for (const char* key : {"components", "id", "supplier", "note", "active", "meter"}) {
            // Each pass starts from the complete object, so exactly one key is missing at a time.
            QJsonObject missing = json;
            missing.remove(QLatin1String(key));
            QVERIFY_THROWS_EXCEPTION(DataError, SupplyContract::fromJson(missing));
        }
    }
};

ENLUMO_TEST(SupplyContractTest)
#include "tst_SupplyContract.moc"
