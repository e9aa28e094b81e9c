/*
 * Tests how a COCITER feed is checked and decoded, and how a history seed is merged into a
 * household's supply configuration. The small builders at the top produce valid objects, and the
 * tests break or change one thing at a time and compare either the error text, taken through
 * messageOf, or the merged result. The merge tests call applying, which hands back a new
 * configuration, so input and output can be compared side by side. They cover the revision that
 * decides whether a seed applies, filled weights and rates, added contracts and the correction of
 * one old contract. The last test runs the same path with the start data built into the program.
 */
#include "SupplyFixtures.h"
#include "core/DataError.h"
#include "supply/CociterFeed.h"
#include "supply/SupplyHistorySeed.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>

using SupplyFixtures::contract;
using SupplyFixtures::messageOf;
using SupplyFixtures::part;

namespace {

// Id shared by the household values and the old contract in octoberTemplateCorrection; the
// corrected contract must still carry it.
const QUuid october = QUuid::fromString(QStringLiteral("6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B13"));

// octoberTemplateCorrection expects the 8.0 to fill the houseKVA that the old contract lacks, and
// the corrected contract to start on 2026-07-01, the same day as the seed's renewal.
SeedHouseholdValues householdValues()
{
    return {QStringLiteral("2026-07-01"), 8.0, october};
}

SupplyIndex month(const QString& key)
{
    return {key, 80, QStringLiteral("Test"), QStringLiteral("2026-11-02"), true};
}

// Passes validated as it stands, so each test adds its own fault. The months are out of order,
// March before January, which lets feedComesBackUnchanged notice any sorting.
CociterFeed feed()
{
    CociterFeed result;
    result.generated = "2026-11-02T06:00:00Z";
    result.status = "ok";
    result.indexes = {month("2026-03"), month("2026-01")};
    result.cards = {SupplyContract::cociter(SupplyFixtures::templateValues(QDate(2026, 7, 1)))};
    result.warnings = {"Hinweis"};
    return result;
}

// The two weights play different parts in weightsAndProfileSource: 2025-01 has to be filled in
// with 0.2, while the 0.5 for 2026-01 must not replace the configuration's own value.
SupplyHistorySeed seed(qint64 revision, const QList<SupplyContract>& contracts = {})
{
    SupplyHistorySeed result;
    result.revision = revision;
    result.contracts = contracts;
    result.weights = {{"2025-01", 0.2}, {"2026-01", 0.5}};
    result.profileSource = "Seed-Quelle";
    return result;
}

// Renders each component as "from–until", followed by "=value" only when a rate is set.
// QString::number drops trailing zeros, so a rate of 12.0 reads "=12", and an open rate ends after
// the date.
QStringList pieces(const SupplyContract& c)
{
    QStringList result;
    for (const SupplyComponent& p : c.components)
        result << p.from + "–" + p.until + (p.value ? "=" + QString::number(*p.value) : QString());
    return result;
}

// A resource that cannot be opened comes back as an empty array, without an error raised here.
QByteArray resource(const QString& name)
{
    QFile file(QStringLiteral(":/Startdaten/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class SupplyHistorySeedTest : public QObject
{
    Q_OBJECT

private slots:
    // The fault numbers are given their meaning in feedCheckOrder. Rows 1 and 3 carry two faults
    // at once, so the message shows which check comes first: version before months, months before
    // cards.
    void feedCheckOrder_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << 0 << QString();
        QTest::newRow("version 2 before bad months") << 1 << "Ungültiger COCITER-Feed.";
        QTest::newRow("status OK") << 2 << "Ungültiger COCITER-Feed.";
        // The message names the offending month, so a complaint about the doubled card would fail
        // this row.
        QTest::newRow("running month before bad cards")
            << 3 << "Ungültiger, laufender oder doppelter BELIX-Monat: 2026-12";
        QTest::newRow("cards checked as contracts") << 4 << "Doppelte Verträge.";
    }
    void feedCheckOrder()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        CociterFeed f = feed();
        if (fault == 1) {
            // Version 2 alone would be refused; the running month is added so that a month check
            // running earlier would show through its different message.
            f.version = 2;
            f.indexes.append(month("2026-12"));
        } else if (fault == 2) {
            f.status = "OK";
        } else if (fault == 3) {
            // 2026-12 is still running on the 2026-12-17 passed to validated below, so it does not
            // count as a finished month.
            f.indexes.append(month("2026-12"));
            f.cards.append(f.cards[0]);
        } else if (fault == 4) {
            // The copy has the same id as the first card. The feed is otherwise valid, so the
            // message comes from the contract checks applied to the cards.
            f.cards.append(f.cards[0]);
        }
        // The day is passed in rather than read from the clock, which keeps the rows valid
        // whenever the test runs. The valid row expects an empty message.
        QCOMPARE(messageOf([&] { f.validated("2026-12-17"); }), message);
    }

    // validated must return a reference to the very object it was called on, not a sorted or
    // repaired copy. Comparing addresses proves the first, the month at index 0 the second.
    void feedComesBackUnchanged()
    {
        const CociterFeed f = feed();
        const CociterFeed& checked = f.validated("2026-12-17");
        QCOMPARE(&checked, &f);
        QCOMPARE(checked.indexes[0].month, QStringLiteral("2026-03"));
        QCOMPARE(CociterFeed::decode(f.encoded()), f);
    }

    // Each of the six keys is once removed and once set to null. Both variants start from the
    // intact json, so exactly one key is wrong each time and no fault hides another.
    void feedJsonIsStrict()
    {
        const QJsonObject json = feed().toJson();
        for (const char* key : {"version", "generated", "status", "indexes", "cards", "warnings"}) {
            QJsonObject missing = json;
            missing.remove(QLatin1String(key));
            QVERIFY_THROWS_EXCEPTION(DataError, CociterFeed::fromJson(missing));
            QJsonObject null = json;
            null.insert(QLatin1String(key), QJsonValue::Null);
            QVERIFY_THROWS_EXCEPTION(DataError, CociterFeed::fromJson(null));
        }
        // The seed gets the same treatment for one text field: null is an error and is not read as
        // an empty string.
        QJsonObject seedJson = seed(1).toJson();
        seedJson.insert("profileSource", QJsonValue::Null);
        QVERIFY_THROWS_EXCEPTION(DataError, SupplyHistorySeed::fromJson(seedJson));
    }

    // A seed applies only when its revision is greater than the configuration's, and an absent
    // revision counts as 0. That is why seed 0 is skipped and seed 1 applied when the
    // configuration has none.
    void revisionGate_data()
    {
        QTest::addColumn<int>("configRevision"); // -1: absent
        QTest::addColumn<int>("seedRevision");
        QTest::addColumn<bool>("applies");
        QTest::newRow("same revision") << 3 << 3 << false;
        QTest::newRow("older seed") << 4 << 3 << false;
        QTest::newRow("absent, revision 0") << -1 << 0 << false;
        QTest::newRow("absent, revision 1") << -1 << 1 << true;
        QTest::newRow("newer seed") << 2 << 3 << true;
    }
    // Each row applies the seed twice, first with a broken contract to see whether its contents
    // are looked at, then without contracts to see what happens to the revision.
    void revisionGate()
    {
        QFETCH(int, configRevision);
        QFETCH(int, seedRevision);
        QFETCH(bool, applies);
        SupplyConfig config;
        if (configRevision >= 0)
            config.historyRevision = configRevision;
        // An invalid seed goes unnoticed while it does not apply.
        SupplyHistorySeed s = seed(seedRevision, {contract("2024-01-01", "2024-01-01")});
        // The broken contract ends on its start day, an empty range because the end is exclusive.
        // If the seed applies, the exception leaves before the inner comparison; if not, that
        // comparison requires an unchanged configuration.
        QCOMPARE(messageOf([&] { QCOMPARE(s.applying(config, householdValues()), config); }),
                 applies ? QStringLiteral("Vertragsdaten ungültig (Ende exklusiv).") : QString());
        s.contracts.clear();
        const SupplyConfig merged = s.applying(config, householdValues());
        // A skipped seed must not write its revision into a configuration that has none. In the
        // "absent, revision 0" row the field therefore stays empty.
        QCOMPARE(merged.historyRevision.has_value(), applies || configRevision >= 0);
        if (applies)
            QCOMPARE(*merged.historyRevision, qint64(seedRevision));
    }

    // Weights are only filled where the month is missing, so a default configuration keeps its
    // 2026-01 value and gains 2025-01.
    void weightsAndProfileSource()
    {
        SupplyConfig config;
        const SupplyConfig once = seed(1).applying(config, householdValues());
        QCOMPARE(once.weights.value("2026-01"), config.weights.value("2026-01"));
        QCOMPARE(once.weights.value("2025-01"), 0.2);
        QCOMPARE(once.profileSource, config.profileSource + "\nErgänzte fehlende Monate: Seed-Quelle");
        // Revision 2 is needed here because revision 1 is already recorded in once and would be
        // skipped. The source line is appended again although no weight was missing this time.
        const SupplyConfig twice = seed(2).applying(once, householdValues());
        QCOMPARE(twice.profileSource, once.profileSource + "\nErgänzte fehlende Monate: Seed-Quelle");
        QCOMPARE(twice.weights, once.weights);
    }

    // An open rate is filled from the seed only where code, register and dates match, and the
    // component is split at the edges of the seed's range. Rates the household has already set
    // stay, so the fee remains 12 and does not become 99.
    void missingRatesAreCut()
    {
        SupplyContract mine =
            contract("2024-01-01", "2025-01-01", false,
                     {part("grid", SupplyKind::kWh, std::nullopt, "2024-01-01", "2025-01-01"),
                      part("fee", SupplyKind::annual, 12.0, "2024-01-01", "2025-01-01"),
                      part("tax", SupplyKind::kWh, std::nullopt, "2024-03-01", "2024-06-01"),
                      part("other", SupplyKind::kWh, std::nullopt, "2024-01-01", "2024-06-01")});
        // The copy keeps the id, so both sides hold the same contract, and the merge must not add
        // it a second time.
        SupplyContract theirs = mine;
        // Ends on the day the household's grid component starts. Since ends are exclusive, the two
        // share no day and the 0.9 must not appear.
        SupplyComponent touching = part("grid", SupplyKind::kWh, 0.9, "2023-01-01", "2024-01-01");
        SupplyComponent elsewhere = part("grid", SupplyKind::kWh, 0.8, "2024-02-01", "2024-03-01");
        // Its dates lie inside the open grid range, so only the different register keeps the 0.8
        // out.
        elsewhere.register_ = "Nacht";
        theirs.components = {part("grid", SupplyKind::kWh, 0.2, "2024-04-01", "2024-10-01"), touching,
                             elsewhere, part("fee", SupplyKind::annual, 99.0, "2024-01-01", "2025-01-01"),
                             part("tax", SupplyKind::kWh, 0.05, "2023-01-01", "2026-01-01")};
        SupplyConfig config;
        config.contracts = {mine};
        const SupplyConfig merged = seed(1, {theirs}).applying(config, householdValues());
        const SupplyContract& result = merged.contracts[0];
        // The grid rate covers April to September, which leaves open pieces before and after it.
        // The tax rate reaches beyond the household's range and is clipped to
        // 2024-03-01–2024-06-01. "other" has no counterpart and stays open.
        QCOMPARE(pieces(result), (QStringList{"2024-01-01–2024-04-01", "2024-04-01–2024-10-01=0.2",
                                              "2024-10-01–2025-01-01", "2024-01-01–2025-01-01=12",
                                              "2024-03-01–2024-06-01=0.05", "2024-01-01–2024-06-01"}));
        // The open pieces on either side of the filled one get ids of their own, so neither can be
        // mistaken for the original component.
        QVERIFY(result.components[0].id != mine.components[0].id);
        QVERIFY(result.components[2].id != mine.components[0].id);
        // Components that needed no filling come through whole, ids included.
        QCOMPARE(result.components[3], mine.components[1]);
        QCOMPARE(result.components[5], mine.components[3]);
        QCOMPARE(merged.contracts.size(), 1);
    }

    // Subtracts the household's active contracts from each seed contract. 2021-01-01–2024-01-01
    // minus the year 2022 leaves 2021 and 2023, while the 2019 contract lies wholly inside an
    // existing one and leaves nothing: two contracts plus two stretches make four.
    void uncoveredStretchesBecomeContracts()
    {
        const SupplyContract history = contract("2021-01-01", "2024-01-01", false);
        const SupplyContract covered = contract("2019-01-01", "2020-01-01", false);
        SupplyConfig config;
        config.contracts = {contract("2022-01-01", "2023-01-01"), contract("2019-01-01", "2020-06-01")};
        const SupplyConfig merged = seed(1, {history, covered}).applying(config, householdValues());
        QCOMPARE(merged.contracts.size(), 4);
        QCOMPARE(merged.contracts[2].from + "–" + merged.contracts[2].until,
                 QStringLiteral("2021-01-01–2022-01-01"));
        // The first stretch keeps the seed contract's id and the next one needs a new id,
        // otherwise two contracts would share one.
        QCOMPARE(merged.contracts[2].id, history.id);
        QCOMPARE(merged.contracts[3].from + "–" + merged.contracts[3].until,
                 QStringLiteral("2023-01-01–2024-01-01"));
        QVERIFY(merged.contracts[3].id != history.id);

        // Without active contracts the seed contract comes in whole; one whose id is known does not.
        SupplyConfig empty;
        empty.contracts = {covered};
        const SupplyConfig whole = seed(1, {history, covered}).applying(empty, householdValues());
        QCOMPARE(whole.contracts.size(), 2);
        QCOMPARE(whole.contracts[1], history);
    }

    // An old contract that carries the known id and still has the template's dates takes over the
    // renewal's dates, components and product. It keeps its own id and place in the list.
    void octoberTemplateCorrection()
    {
        // Rebuilds the stored state that the correction looks for: an October start, the known id
        // and no houseKVA.
        SupplyContract old = SupplyContract::cociter(SupplyFixtures::templateValues(QDate(2026, 10, 1)));
        old.id = october;
        old.houseKVA = std::nullopt;
        old.supplier = "COCITER";
        SupplyContract renewal = SupplyContract::cociter(SupplyFixtures::templateValues(QDate(2026, 7, 1)));
        renewal.note = "Geprüft.";
        renewal.product = "RCVar YMR Coop 2026";
        renewal.active = true;
        SupplyConfig config;
        config.contracts = {old};

        const SupplyConfig first = seed(1, {renewal}).applying(config, householdValues());
        QCOMPARE(first.contracts[0], old); // revision 1 corrects nothing

        // The same input with seed revision 2 triggers the correction. It starts from config
        // again, not from first, which already records revision 1.
        const SupplyConfig merged = seed(2, {renewal}).applying(config, householdValues());
        const SupplyContract& fixed = merged.contracts[0];
        QCOMPARE(fixed.id, october);
        QCOMPARE(fixed.from, QStringLiteral("2026-07-01"));
        QCOMPARE(fixed.until, QStringLiteral("2027-07-01"));
        QCOMPARE(fixed.components, renewal.components);
        QCOMPARE(fixed.product, renewal.product);
        QCOMPARE(fixed.houseKVA, std::optional<double>(8.0));
        // The renewal's own note is kept and the explanation is added after it.
        QCOMPARE(fixed.note,
                 QStringLiteral("Geprüft. Alte Oktober-Vorlage auf ausdrücklichen Nutzerwunsch korrigiert."));
        // The seed's renewal is not covered by an active contract, so it comes in as it is.
        QCOMPARE(merged.contracts.size(), 2);
        QCOMPARE(merged.contracts[1].id, renewal.id);

        // A changed end date is enough to stop the correction, so a contract the household has
        // edited is left as it is.
        SupplyContract moved = old;
        moved.until = "2027-09-30";
        config.contracts = {moved};
        QCOMPARE(seed(2, {renewal}).applying(config, householdValues()).contracts[0], moved);
    }

    // applying must not touch the configuration passed to it, whether it succeeds or throws. The
    // copy taken beforehand is compared at the end, after both cases.
    void errorsLeaveTheConfigurationAlone()
    {
        SupplyConfig config;
        config.contracts = {contract("2022-01-01", "2023-01-01")};
        const SupplyConfig before = config;
        // The seed's active contract lies inside the household's and is not added.
        const SupplyHistorySeed overlapping = seed(1, {contract("2022-06-01", "2022-07-01")});
        QCOMPARE(messageOf([&] { overlapping.applying(config, householdValues()); }), QString());
        SupplyHistorySeed bad = seed(1);
        // There is no month 13, so the merge ends with the weight error. The seed has no
        // contracts, which leaves the weight as its only fault.
        bad.weights.insert("2025-13", 0.1);
        QCOMPARE(messageOf([&] { bad.applying(config, householdValues()); }),
                 QStringLiteral("Ungültiges Monatsgewicht."));
        QCOMPARE(config, before);
    }

    void shippedStartDataWorkTogether()
    {
        const CociterFeed shipped = CociterFeed::decode(resource("cociter-seed.json"));
        QCOMPARE(&shipped.validated(), &shipped);
        QVERIFY(shipped.indexes.size() >= 60);
        QCOMPARE(CociterFeed::decode(shipped.encoded()), shipped);

        const SupplyHistorySeed history = SupplyHistorySeed::decode(resource("supply-history.json"));
        // The October correction does not run for revision 1, so the built-in seed needs at least
        // 2.
        QVERIFY(history.revision >= 2);
        QVERIFY(history.weights.contains("2021-01") && history.weights.contains("2026-12"));

        SupplyConfig config;
        // Builds a realistic older configuration from one tariff and one cost plan, then adds the
        // contract template, so the seed meets migrated contracts and not just an empty list.
        config.migrate({{"2023-01-01", 0.3, 0.0, 10.0}},
                       {{"2024-01-01", LegacyCostPlan{true, 0.3, 0.05, 10, 85, 1000, {}}}});
        config.contracts.append(SupplyContract::cociter());
        // Throws here if the prepared configuration is already invalid, so a failure further down
        // comes from the seed.
        config.validated();
        const SupplyConfig merged = history.applying(config);
        // The merged configuration must pass the full check too; validated returns the object
        // itself, hence the comparison of addresses.
        QCOMPARE(&merged.validated(), &merged);
        QCOMPARE(merged.historyRevision, std::optional<qint64>(history.revision));
        QVERIFY(merged.contracts.size() > config.contracts.size());
        // Applying the same revision again changes nothing.
        QCOMPARE(history.applying(merged), merged);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc must be included here,
// after the class.
ENLUMO_TEST(SupplyHistorySeedTest)
#include "tst_SupplyHistorySeed.moc"
