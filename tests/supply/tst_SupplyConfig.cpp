/*
 * Pins the rules a supply configuration has to meet, the rules for the list of monthly index
 * values, and the JSON form of both. The rule table starts from a configuration that passes,
 * applies one mutation and compares the message thrown, where an empty message means that it
 * passed. Rows with two faults at once fix which rule is reported first. The checks must leave
 * their input as it was, and reading JSON must refuse what it cannot take exactly instead of
 * filling in defaults.
 */
#include "SupplyFixtures.h"
#include "core/DataError.h"
#include "core/Dates.h"
#include "supply/SupplyAllocation.h"
#include "supply/SupplyConfig.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using Mutation = std::function<void(SupplyConfig&)>;
// Lets a table row carry a function. Each row can then describe its change as a lambda, which the
// test applies to a fresh configuration.
Q_DECLARE_METATYPE(Mutation)
Q_DECLARE_METATYPE(SupplyIndex)

using SupplyFixtures::contract;
using SupplyFixtures::messageOf;
using SupplyFixtures::part;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// Two contracts that pass: an active one of 2026 and an inactive one.
SupplyConfig base()
{
    SupplyConfig config;
    // The inactive contract ends on the day the active one begins. Ends are exclusive, so a row
    // may activate it without causing an overlap. Its component is given explicitly because
    // contract() adds one only to active contracts.
    config.contracts = {contract(QStringLiteral("2026-01-01"), QStringLiteral("2027-01-01")),
                        contract(QStringLiteral("2025-01-01"), QStringLiteral("2026-01-01"), false,
                                 {part(QStringLiteral("energy"), SupplyKind::kWh, 0.3,
                                       QStringLiteral("2025-01-01"), QStringLiteral("2026-01-01"))})};
    return config;
}

// Refers into the list itself, so a row can change the component in place. The reference must not
// be used after the list has grown, which is why the duplicate row copies the component before it
// appends.
SupplyComponent& firstPart(SupplyConfig& c)
{
    return c.contracts[0].components[0];
}

// An entry that passes once its month is over. Rows alter the key or the value, or clear one of
// the texts.
SupplyIndex month(const QString& key, double value = 100)
{
    return {key, value, QStringLiteral("Test"), QStringLiteral("2026-11-02"), false};
}

} // namespace

class SupplyConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void defaultPassesUnchanged()
    {
        const SupplyConfig config;
        // The addresses are compared: validated() returns the object it was called on and not a
        // copy, so the result lives only as long as that object.
        QCOMPARE(&config.validated(), &config);
        QCOMPARE(config.weights.keys(),
                 (QStringList{"2026-01", "2026-02", "2026-03", "2026-04", "2026-05", "2026-06", "2026-07",
                              "2026-08", "2026-09", "2026-10", "2026-11", "2026-12"}));
        // The weights are decimal fractions, so their sum meets 1 only up to rounding.
        double sum = 0;
        for (double w : config.weights)
            sum += w;
        QVERIFY(std::fabs(sum - 1) < 1e-9);
        QVERIFY(config.profileSource.endsWith(
            QStringLiteral("Abruf 26.10.2026. https://www.synergrid.be/images/downloads/SLP-RLP-SPP/2026/"
                           "RLP0N%202026%20Electricity%20all%20DSOs.xlsb")));
        QVERIFY(config.automatic && !config.migrated && !config.historyRevision &&
                config.contracts.isEmpty());
        QCOMPARE(config.nearZero, 10.0);
    }

    // The order of the rules can be read from the rows with two faults: first the general fields,
    // then duplicate contracts, then one contract after the other, and the weights after the
    // duplicates. An empty message marks a configuration that has to pass.
    void validatedReportsTheFirstRule_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<QString>("message");
        const QString config = QStringLiteral("Ungültige Lieferantenkonfiguration.");
        const QString period = QStringLiteral("Vertragsdaten ungültig (Ende exklusiv).");
        const QString kva = QStringLiteral("Haus-kVA muss positiv sein; unbekannt bitte leer lassen.");
        const QString part5 = QStringLiteral("Bestandteil braucht Kennung und gültigen Zeitraum.");
        const QString amount = QStringLiteral("Ungültiger Betrag.");
        const QString formula = QStringLiteral("Ungültige Formel, Quote oder MwSt.");
        const QString tier = QStringLiteral("Ungültige Verbrauchsstaffel.");
        const QString floor = QStringLiteral("Ungültige Preisuntergrenze.");
        const QString cap = QStringLiteral("Ungültiger Preisdeckel.");
        const QString weight = QStringLiteral("Ungültiges Monatsgewicht.");
        const QString cociter =
            QStringLiteral("COCITER-Vertrag unvollständig: erforderliche Kostenbestandteile fehlen.");

        // Shows that the base has no fault of its own. Without this row, a message in another row
        // could not be put down to its mutation.
        QTest::newRow("base passes") << Mutation([](SupplyConfig&) {}) << QString();
        QTest::newRow("version 2") << Mutation([](SupplyConfig& c) { c.version = 2; }) << config;
        // The threshold has to be positive and finite. Infinity would pass a plain test for being
        // greater than zero, so it has its own row.
        QTest::newRow("nearZero 0") << Mutation([](SupplyConfig& c) { c.nearZero = 0; }) << config;
        QTest::newRow("nearZero negative") << Mutation([](SupplyConfig& c) { c.nearZero = -1; }) << config;
        QTest::newRow("nearZero infinite") << Mutation([](SupplyConfig& c) { c.nearZero = inf; }) << config;
        // Both faults are present, and the general one has to win.
        QTest::newRow("nearZero before a duplicate") << Mutation([](SupplyConfig& c) {
            c.nearZero = 0;
            c.contracts[1].id = c.contracts[0].id;
        }) << config;
        QTest::newRow("duplicate contract before a weight") << Mutation([](SupplyConfig& c) {
            c.contracts[1].id = c.contracts[0].id;
            c.weights.insert(QStringLiteral("2026-13"), 0.1);
        }) << QStringLiteral("Doppelte Verträge.");
        // The first contract has a bad kVA figure, the second an empty period. The kVA message
        // shows that a contract is checked to its end before the next one begins, not rule by rule
        // across all contracts.
        QTest::newRow("first contract's period before the second's") << Mutation([](SupplyConfig& c) {
            c.contracts[0].houseKVA = 0;
            c.contracts[1].until = c.contracts[1].from;
        }) << kva;
        // With an exclusive end, equal dates cover no day at all. The shortest valid period ends
        // on the day after it starts, as in the row "one day".
        QTest::newRow("empty period")
            << Mutation([](SupplyConfig& c) { c.contracts[0].until = c.contracts[0].from; }) << period;
        // Well formed as text, but February has no 30th, so the date has to be checked against the
        // calendar.
        QTest::newRow("not a day") << Mutation([](SupplyConfig& c) { c.contracts[1].from = "2026-02-30"; })
                                   << period;
        // The component keeps its dates in 2025, outside the new period, and the inactive contract
        // still passes: the two periods are not compared here.
        QTest::newRow("one day") << Mutation([](SupplyConfig& c) {
            c.contracts[1].from = "2026-10-01";
            c.contracts[1].until = "2026-10-02";
        }) << QString();
        // Both limits are excluded: 999.9 passes, while 1000 and 0 do not. An unknown figure is
        // left absent, as in the base.
        QTest::newRow("kVA 999.9") << Mutation([](SupplyConfig& c) { c.contracts[0].houseKVA = 999.9; })
                                   << QString();
        QTest::newRow("kVA 1000") << Mutation([](SupplyConfig& c) { c.contracts[0].houseKVA = 1000; }) << kva;
        QTest::newRow("kVA 0") << Mutation([](SupplyConfig& c) { c.contracts[0].houseKVA = 0; }) << kva;
        // The copy gets another code but keeps its id. Components are therefore duplicates by id,
        // whatever their code.
        QTest::newRow("duplicate component") << Mutation([](SupplyConfig& c) {
            SupplyComponent copy = firstPart(c);
            copy.code = "other";
            c.contracts[0].components.append(copy);
        }) << QStringLiteral("Doppelte Bestandteile.");
        QTest::newRow("inactive without components")
            << Mutation([](SupplyConfig& c) { c.contracts[1].components.clear(); }) << QString();
        // Only an active contract needs components; the row before shows an inactive one passing
        // without any.
        QTest::newRow("active without components") << Mutation([](SupplyConfig& c) {
            c.contracts[1].active = true;
            c.contracts[1].components.clear();
        }) << QStringLiteral("Aktiver Vertrag hat keine Bestandteile.");
        // The supplier's name is matched regardless of case, but as a whole: "COCITER
        // Genossenschaft" below is not held to the required codes. An inactive contract is not
        // held to them either.
        QTest::newRow("active Cociter lacks codes")
            << Mutation([](SupplyConfig& c) { c.contracts[0].supplier = "Cociter"; }) << cociter;
        QTest::newRow("inactive COCITER lacks codes")
            << Mutation([](SupplyConfig& c) { c.contracts[1].supplier = "COCITER"; }) << QString();
        QTest::newRow("COCITER Genossenschaft")
            << Mutation([](SupplyConfig& c) { c.contracts[0].supplier = "COCITER Genossenschaft"; })
            << QString();
        // The cleared code is also a fault of the component itself. The message about missing
        // codes has to come first, since that check looks at the contract before its components
        // are checked singly.
        QTest::newRow("COCITER codes before a component fault") << Mutation([](SupplyConfig& c) {
            c.contracts[0].supplier = "COCITER";
            firstPart(c).code.clear();
        }) << cociter;
        QTest::newRow("empty code") << Mutation([](SupplyConfig& c) { firstPart(c).code.clear(); }) << part5;
        QTest::newRow("component period")
            << Mutation([](SupplyConfig& c) { firstPart(c).until = "2025-12-31"; }) << part5;
        // The amount may be negative, but its magnitude has to stay below 1000000, so -999999.99
        // is just allowed and 1000000 just not.
        QTest::newRow("value -999999.99")
            << Mutation([](SupplyConfig& c) { firstPart(c).value = -999999.99; }) << QString();
        QTest::newRow("value 1000000")
            << Mutation([](SupplyConfig& c) { firstPart(c).value = 1000000; }) << amount;
        QTest::newRow("value infinite")
            << Mutation([](SupplyConfig& c) { firstPart(c).value = inf; }) << amount;
        // The upper limits themselves are allowed. Negative zero equals zero in a comparison and
        // so passes as a VAT rate.
        QTest::newRow("coefficient 100, quota 1, vat -0") << Mutation([](SupplyConfig& c) {
            firstPart(c).coefficient = 100;
            firstPart(c).quota = 1;
            firstPart(c).vat = -0.0;
        }) << QString();
        QTest::newRow("coefficient 100.001")
            << Mutation([](SupplyConfig& c) { firstPart(c).coefficient = 100.001; }) << formula;
        QTest::newRow("quota 1.001") << Mutation([](SupplyConfig& c) { firstPart(c).quota = 1.001; })
                                     << formula;
        // Not-a-number makes every ordering comparison false, so a check that only asks whether
        // the rate is below 0 or above its limit would let it through.
        QTest::newRow("vat not a number")
            << Mutation([](SupplyConfig& c) { firstPart(c).vat = std::nan(""); }) << formula;
        // An upper rate of 0 is a real value and not a missing one. The tier and its upper rate
        // belong together: either one alone is refused in the rows below.
        QTest::newRow("valid tier") << Mutation([](SupplyConfig& c) {
            firstPart(c).annualTierKWh = 20000;
            firstPart(c).upperTierValue = 0;
        }) << QString();
        // A complete tier is still refused on an indexed component, although gross() would compute
        // a price for it.
        QTest::newRow("tier on indexed") << Mutation([](SupplyConfig& c) {
            firstPart(c).kind = SupplyKind::indexed;
            firstPart(c).annualTierKWh = 20000;
            firstPart(c).upperTierValue = 0.1;
        }) << tier;
        QTest::newRow("upper value without tier")
            << Mutation([](SupplyConfig& c) { firstPart(c).upperTierValue = 0.1; }) << tier;
        QTest::newRow("tier without upper value")
            << Mutation([](SupplyConfig& c) { firstPart(c).annualTierKWh = 20000; }) << tier;
        QTest::newRow("floor above cap") << Mutation([](SupplyConfig& c) {
            firstPart(c).floor = 30;
            firstPart(c).cap = 26.5;
        }) << floor;
        // A cap of 0 is a fault of its own, as the row "cap 0" shows. Here the floor of 1 also
        // lies above it, and the floor is reported first.
        QTest::newRow("floor above a cap of 0 is the floor's fault") << Mutation([](SupplyConfig& c) {
            firstPart(c).floor = 1;
            firstPart(c).cap = 0;
        }) << floor;
        // A floor may be negative, unlike a cap, which has to be positive.
        QTest::newRow("negative floor alone")
            << Mutation([](SupplyConfig& c) { firstPart(c).floor = -5; }) << QString();
        QTest::newRow("cap 0") << Mutation([](SupplyConfig& c) { firstPart(c).cap = 0; }) << cap;
        // The same code may appear again for a later period. The end is exclusive, so 1 August
        // belongs to the second rate alone.
        QTest::newRow("excise sections touch") << Mutation([](SupplyConfig& c) {
            c.contracts[0].components = {part("excise", SupplyKind::kWh, 0.05, "2026-01-01", "2026-08-01"),
                                         part("excise", SupplyKind::kWh, 0.04, "2026-08-01", "2027-01-01")};
        }) << QString();
        // Starting one day earlier puts 31 July under both rates, so the price of that day would
        // be ambiguous.
        QTest::newRow("excise sections overlap") << Mutation([](SupplyConfig& c) {
            c.contracts[0].components = {part("excise", SupplyKind::kWh, 0.05, "2026-01-01", "2026-08-01"),
                                         part("excise", SupplyKind::kWh, 0.04, "2026-07-31", "2027-01-01")};
        }) << QStringLiteral("Überlappende Sätze für excise.");
        // The same dates as in the row before, but on two registers. An overlap counts only within
        // one code and one register.
        QTest::newRow("overlap on another register") << Mutation([](SupplyConfig& c) {
            c.contracts[0].components = {part("excise", SupplyKind::kWh, 0.05, "2026-01-01", "2026-08-01"),
                                         part("excise", SupplyKind::kWh, 0.04, "2026-07-31", "2027-01-01")};
            c.contracts[0].components[1].register_ = "Nacht";
        }) << QString();
        QTest::newRow("active contracts touch")
            << Mutation([](SupplyConfig& c) { c.contracts[1].active = true; }) << QString();
        // The end is exclusive, so 2026-01-02 adds 1 January to the older contract. That one day
        // is then covered by both active contracts.
        QTest::newRow("active contracts overlap by a day") << Mutation([](SupplyConfig& c) {
            c.contracts[1].active = true;
            c.contracts[1].until = "2026-01-02";
        }) << QStringLiteral("Aktive Verträge überschneiden sich.");
        QTest::newRow("inactive overlapping active")
            << Mutation([](SupplyConfig& c) { c.contracts[1].until = "2026-06-01"; }) << QString();
        // A key needs four digits, a hyphen and a month that exists, with its leading zero. Month
        // 13 and "2026-1" fail for different reasons but with the same message.
        QTest::newRow("weight 2026-13")
            << Mutation([](SupplyConfig& c) { c.weights.insert("2026-13", 0.1); }) << weight;
        QTest::newRow("weight 2026-1")
            << Mutation([](SupplyConfig& c) { c.weights.insert("2026-1", 0.1); }) << weight;
        QTest::newRow("weight negative")
            << Mutation([](SupplyConfig& c) { c.weights["2026-03"] = -0.01; }) << weight;
        // The weights need not cover a whole year, and negative zero is not taken for a negative
        // weight. The next row shows that their sum need not be 1.
        QTest::newRow("weight -0 and one month") << Mutation([](SupplyConfig& c) {
            c.weights = {{"2026-03", -0.0}};
        }) << QString();
        QTest::newRow("weights summing to 0.9") << Mutation([](SupplyConfig& c) {
            c.weights = {{"2026-03", 0.5}, {"2026-04", 0.4}};
        }) << QString();
    }
    void validatedReportsTheFirstRule()
    {
        QFETCH(Mutation, mutate);
        QFETCH(QString, message);
        SupplyConfig config = base();
        mutate(config);
        // Kept to show that the check changes nothing, whether it passes or throws.
        const SupplyConfig before = config;
        QCOMPARE(messageOf([&] { config.validated(); }), message);
        QCOMPARE(config, before);
    }

    // A month is accepted once it is over, judged by the day given and not by the clock. October
    // 2026 passes on 1 November and is still running on 31 October. The column `failing` names the
    // month the message has to end with.
    void validateIndexes_data()
    {
        QTest::addColumn<QList<SupplyIndex>>("months");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("failing"); // empty when the list passes
        QTest::newRow("completed on the next month's first")
            << QList<SupplyIndex>{month("2026-10")} << "2026-11-01" << QString();
        QTest::newRow("running month")
            << QList<SupplyIndex>{month("2026-10"), month("2026-11")} << "2026-11-01"
            << "2026-11";
        QTest::newRow("last day of the month") << QList<SupplyIndex>{month("2026-10")} << "2026-10-31"
                                               << "2026-10";
        // Both bounds belong to the range; a hundredth beyond either one is refused in the next
        // two rows.
        QTest::newRow("bounds pass") << QList<SupplyIndex>{month("2025-01", -500), month("2025-02", 5000)}
                                     << "2026-11-01" << QString();
        QTest::newRow("below -500") << QList<SupplyIndex>{month("2025-01", -500.01)} << "2026-11-01"
                                    << "2025-01";
        QTest::newRow("above 5000") << QList<SupplyIndex>{month("2025-01", 5000.01)} << "2026-11-01"
                                    << "2025-01";
        QTest::newRow("not a number") << QList<SupplyIndex>{month("2025-01", std::nan(""))} << "2026-11-01"
                                      << "2025-01";
        // The origin and the retrieval date may not be empty, even when the month and its value
        // are good.
        SupplyIndex noSource = month("2025-01");
        noSource.source.clear();
        SupplyIndex notRetrieved = month("2025-02");
        notRetrieved.retrieved.clear();
        QTest::newRow("empty source") << QList<SupplyIndex>{noSource} << "2026-11-01"
                                      << "2025-01";
        QTest::newRow("empty retrieved") << QList<SupplyIndex>{notRetrieved} << "2026-11-01"
                                         << "2025-02";
        // The month after this one begins in the year 10000. Compared as text, "10000-01-01" sorts
        // before "2026-11-01", and the month would wrongly count as over.
        QTest::newRow("month of the year 9999") << QList<SupplyIndex>{month("9999-12")} << "2026-11-01"
                                                << "9999-12";
        QTest::newRow("month 2025-13") << QList<SupplyIndex>{month("2025-13")} << "2026-11-01"
                                       << "2025-13";
        QTest::newRow("month 2025-1") << QList<SupplyIndex>{month("2025-1")} << "2026-11-01"
                                      << "2025-1";
        // The two equal months are not neighbours, so comparing each entry with the one before it
        // in the given order would miss the duplicate.
        QTest::newRow("duplicate at the third")
            << QList<SupplyIndex>{month("2025-03"), month("2025-01"), month("2025-03")} << "2026-11-01"
            << "2025-03";
        // Both the second and the third entry are faulty. The message names just the first of
        // them, 2025-02, whose value lies above 5000.
        QTest::newRow("first failure named")
            << QList<SupplyIndex>{month("2025-01"), month("2025-02", 9999), month("2025-13")} << "2026-11-01"
            << "2025-02";
        QTest::newRow("empty") << QList<SupplyIndex>{} << "2026-11-01" << QString();
    }
    void validateIndexes()
    {
        QFETCH(QList<SupplyIndex>, months);
        QFETCH(QString, today);
        QFETCH(QString, failing);
        const QString message = messageOf([&] { SupplyConfig::validateIndexes(months, today); });
        QCOMPARE(message,
                 failing.isEmpty()
                     ? QString()
                     : QStringLiteral("Ungültiger, laufender oder doppelter BELIX-Monat: ") + failing);
    }

    // The sorted list is a new one: March before January goes in, January before March comes out,
    // and the caller's list keeps its order.
    void validateIndexesSortsStably()
    {
        SupplyIndex a = month("2025-03", 1);
        SupplyIndex b = month("2025-01", 2);
        const QList<SupplyIndex> input{a, b};
        const QList<SupplyIndex> sorted = SupplyConfig::validateIndexes(input, "2026-11-01");
        QCOMPARE(sorted, (QList<SupplyIndex>{b, a}));
        QCOMPARE(input, (QList<SupplyIndex>{a, b}));
        // The default day is today's: a month a year ahead is still running.
        const QString ahead = Dates::key(QDate::currentDate().addYears(1)).left(7);
        QVERIFY(!messageOf([&] { SupplyConfig::validateIndexes({month(ahead)}); }).isEmpty());
    }

    void jsonRoundTripsAndIsStrict()
    {
        SupplyConfig config = base();
        // A contract from the template joins the two simple ones, so the round trip also covers
        // the fields that template fills in.
        config.contracts.append(SupplyContract::cociter(SupplyFixtures::templateValues(QDate(2026, 7, 1))));
        const QJsonObject json = config.toJson();
        // An absent revision is left out of the file and not written as null.
        QVERIFY(!json.contains(QStringLiteral("historyRevision")));
        QCOMPARE(SupplyConfig::fromJson(json), config);

        config.historyRevision = 3;
        QCOMPARE(SupplyConfig::fromJson(config.toJson()).historyRevision, std::optional<qint64>(3));

        // On reading, a null revision means the same as a missing one. An unknown key is no fault,
        // but it is lost at the next writing.
        QJsonObject withNull = json;
        withNull.insert(QStringLiteral("historyRevision"), QJsonValue::Null);
        withNull.insert(QStringLiteral("unknown"), true);
        const SupplyConfig read = SupplyConfig::fromJson(withNull);
        QVERIFY(!read.historyRevision);
        QVERIFY(!read.toJson().contains(QStringLiteral("unknown")));

        // Reading fills in no default: the weights are the file's only.
        QJsonObject oneWeight = json;
        oneWeight.insert(QStringLiteral("weights"), QJsonObject{{"2025-01", 0.5}});
        QCOMPARE(SupplyConfig::fromJson(oneWeight).weights.size(), 1);

        // None of these keys has a fallback: a file that lacks one is refused as a whole.
        for (const char* key :
             {"automatic", "nearZero", "version", "migrated", "contracts", "weights", "profileSource"}) {
            QJsonObject missing = json;
            missing.remove(QLatin1String(key));
            QVERIFY_THROWS_EXCEPTION(DataError, SupplyConfig::fromJson(missing));
        }
        // JSON has only one kind of number, so a fraction can stand where an integer belongs. It
        // must be refused, because cutting 1.5 down to 1 would pass for a valid version.
        QJsonObject fraction = json;
        fraction.insert(QStringLiteral("version"), 1.5);
        QVERIFY_THROWS_EXCEPTION(DataError, SupplyConfig::fromJson(fraction));
        QJsonObject revisionFraction = json;
        revisionFraction.insert(QStringLiteral("historyRevision"), 2.5);
        QVERIFY_THROWS_EXCEPTION(DataError, SupplyConfig::fromJson(revisionFraction));
        // Text that looks like a number is not converted either.
        QJsonObject textWeight = json;
        textWeight.insert(QStringLiteral("weights"), QJsonObject{{"2025-01", "0.5"}});
        QVERIFY_THROWS_EXCEPTION(DataError, SupplyConfig::fromJson(textWeight));
    }

    // A single entry needs all five keys, and a negative value survives the round trip. In a list,
    // an element that is not an object is a fault and is not skipped.
    void indexJsonIsStrict()
    {
        const SupplyIndex index = month("2025-01", -12.5);
        QCOMPARE(SupplyIndex::fromJson(index.toJson()), index);
        for (const char* key : {"month", "value", "source", "retrieved", "automatic"}) {
            QJsonObject missing = index.toJson();
            missing.remove(QLatin1String(key));
            QVERIFY_THROWS_EXCEPTION(DataError, SupplyIndex::fromJson(missing));
        }
        QVERIFY_THROWS_EXCEPTION(DataError, SupplyIndexes::fromJson(QJsonArray{1}));
        QCOMPARE(SupplyIndexes::fromJson(SupplyIndexes::toJson({index})), QList<SupplyIndex>{index});
    }

    // These texts identify the allocation when it is read back, so the match is exact and a
    // lower-case spelling finds nothing.
    void allocationRawValues()
    {
        QCOMPARE(SupplyAllocations::rawValue(SupplyAllocation::profile),
                 QStringLiteral("RLP-Monatsgewichte"));
        QCOMPARE(SupplyAllocations::fromRaw(QStringLiteral("Eigene Tagesablesungen")),
                 std::optional<SupplyAllocation>(SupplyAllocation::readings));
        QVERIFY(!SupplyAllocations::fromRaw(QStringLiteral("rlp-monatsgewichte")));
    }
};

ENLUMO_TEST(SupplyConfigTest)
#include "tst_SupplyConfig.moc"
