/*
 * Checks the PVInvestment record from its defaults through validation to its JSON form and back,
 * and ends with the sums of a PVResult. Validation rows start from one small valid plant, apply a
 * change to it and compare the message of the thrown error. Reading rows instead edit the JSON of
 * a plant with every optional set and see whether it still decodes. The two are kept apart because
 * decoding accepts values that validation refuses, so a caller needs both steps.
 */
#include "core/DataError.h"
#include "core/MeterError.h"
#include "economics/PVInvestment.h"
#include "economics/PVResult.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <limits>

using Change = std::function<void(PVInvestment&)>;
using JsonChange = std::function<void(QJsonObject&)>;
// Test columns pass their values through Qt's meta-type system, so both function types are
// declared to it before a table can hold them.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(JsonChange)

namespace {

// NaN makes every ordered comparison false, so a check written as "below 0 or above 1" would let
// it pass. The rows using it demand an explicit rejection.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The expected messages are compared whole, so a change of wording in the validation has to be
// repeated here.
const QString lifetimeMessage =
    QStringLiteral("Lebensdauer, Zinssatz, Degradation oder Ersatzinvestition ungültig.");
const QString firstYearMessage =
    QStringLiteral("Erwarteter Ertrag im ersten Betriebsjahr muss positiv sein.");
const QString scenarioMessage = QStringLiteral("Szenarioname und Kosten prüfen.");
const QString scenarioCountMessage = QStringLiteral("Maximal 20 eindeutige Szenarien je Anlage.");
const QString fallbackMessage = QStringLiteral("Ersatzpreis muss zwischen 0 und 10 €/kWh liegen.");
const QString plantMessage =
    QStringLiteral("Investition, Datum, laufende Kosten oder Nutzungsanteil ungültig.");

// The smallest record that passes validation: everything but the id and the date keeps its
// default. Each validation row gets a fresh one.
PVInvestment plant()
{
    return PVInvestment(QStringLiteral("studio"), QStringLiteral("2023-05-01"));
}

// Builds a change that sets a complete lifetime block: defaults first, then the given edit. It
// replaces a lifetime set earlier rather than amending it. The edit is captured by value because
// the returned function outlives this call.
Change lifetime(std::function<void(PVLifetimeAssumptions&)> change)
{
    return [change](PVInvestment& p) {
        PVLifetimeAssumptions assumptions;
        change(assumptions);
        p.lifetime = assumptions;
    };
}

// Builds a change that gives the plant the stated number of scenarios, valid as long as the
// plant's own values are. They copy the plant as it is when the change runs, so the order matters
// when several changes are combined. The edit runs on the finished list, before it is stored.
Change scenarios(int count, std::function<void(QList<PVScenario>&)> change = {})
{
    return [count, change](PVInvestment& p) {
        QList<PVScenario> list;
        for (int i = 0; i < count; ++i)
            list.append(PVScenario(p, QStringLiteral("Variante %1").arg(i)));
        // Calling an empty std::function would throw, and the edit is optional.
        if (change)
            change(list);
        p.scenarios = list;
    };
}

// Returns the validation message, or an empty string when the plant passes. Only MeterError is
// caught, so an exception of an unrelated type still fails the test instead of looking like a
// message.
QString failure(const PVInvestment& p)
{
    try {
        p.validate();
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

// A record with every optional field, as a round trip needs it.
PVInvestment fullPlant()
{
    PVInvestment p(QStringLiteral("house"), QStringLiteral("2020-08-01"));
    p.investment = 14500.5;
    p.annualCost = 120;
    p.selfUse = 0.35;
    p.configured = true;
    p.fallbackPrice = 0.31;
    // Set to false on purpose: a stored false must be written and read back as false, not treated
    // like an absent value.
    p.historicalEnergyComparison = false;
    PVLifetimeAssumptions assumptions;
    assumptions.years = 25;
    assumptions.discountPercent = 1.5;
    assumptions.firstYearKWh = 8750.25;
    assumptions.replacementCost = 1800;
    p.lifetime = assumptions;
    // Created after the lifetime is set, so it takes over the 25 years. The umlaut and the quotes
    // in the name exercise UTF-8 and JSON escaping.
    PVScenario scenario(p, QStringLiteral("Günstig \"neu\""));
    // Leaves this optional absent here while the plant's own lifetime has it, so one record covers
    // both cases.
    scenario.assumptions.firstYearKWh.reset();
    p.scenarios = QList<PVScenario>{scenario};
    p.ferrarisCorrection = true;
    return p;
}

// QJsonObject keeps its keys sorted by name, so this form suits lookups and edits but says nothing
// about the written field order. Tests of that order use encodeList.
QJsonObject sortedJson(const PVInvestment& p)
{
    return p.toJson().sorted();
}

} // namespace

class PVInvestmentTest : public QObject
{
    Q_OBJECT

private slots:
    void newRecordHasTheDefaults()
    {
        const PVInvestment p = plant();
        QCOMPARE(p.investment, 0.0);
        QCOMPARE(p.annualCost, 0.0);
        QCOMPARE(p.selfUse, 1.0);
        QVERIFY(!p.configured);
        // These are absent, which is different from holding zero, false or an empty list.
        QVERIFY(!p.fallbackPrice && !p.historicalEnergyComparison && !p.lifetime && !p.scenarios &&
                !p.ferrarisCorrection);
        const PVLifetimeAssumptions a;
        QCOMPARE(a.years, 20);
        QCOMPARE(a.discountPercent, 0.0);
        QCOMPARE(a.degradationPercent, 0.5);
        QVERIFY(!a.firstYearKWh);
        QCOMPARE(a.replacementCost, 0.0);
        QCOMPARE(a.replacementYear, 12);
        const PVScenario s;
        QCOMPARE(s.name, QStringLiteral("Szenario"));
        QVERIFY(!s.id.isNull());
        // Each new scenario gets its own id; validation later relies on ids being distinct.
        QVERIFY(s.id != PVScenario().id);
    }

    // A scenario starts from the plant's costs and lifetime. A plant without a lifetime gives it
    // the default assumptions, as the first half shows.
    void scenarioFromPlant()
    {
        PVInvestment p = plant();
        p.investment = 3000;
        p.annualCost = 40;
        const PVScenario plain(p, QStringLiteral("Ohne Annahmen"));
        QCOMPARE(plain.name, QStringLiteral("Ohne Annahmen"));
        QCOMPARE(plain.investment, 3000.0);
        QCOMPARE(plain.annualCost, 40.0);
        QCOMPARE(plain.assumptions, PVLifetimeAssumptions{});

        PVLifetimeAssumptions own;
        own.years = 30;
        p.lifetime = own;
        const PVScenario withLifetime(p, QStringLiteral("Mit"));
        QCOMPARE(withLifetime.assumptions.years, 30);
        QVERIFY(withLifetime.id != plain.id);
    }

    // The rows also fix the order of the checks, since only the first failure is reported:
    // lifetime, then number and uniqueness of scenarios, then each scenario in turn, then the
    // fallback price, and last the plant's own fields. Rows with two faults pin this down.
    void validate_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message"); // empty: passes

        auto none = [](PVInvestment&) {};
        QTest::newRow("new studio record") << Change(none) << QString();
        QTest::newRow("house") << Change([](PVInvestment& p) { p.id = QStringLiteral("house"); })
                               << QString();
        QTest::newRow("unknown plant")
            << Change([](PVInvestment& p) { p.id = QStringLiteral("garage"); }) << plantMessage;
        // Ids are compared with case, so only the exact lower-case spelling is known.
        QTest::newRow("plant id in other case")
            << Change([](PVInvestment& p) { p.id = QStringLiteral("House"); }) << plantMessage;
        // The text has the right shape, but the day does not exist; the calendar is checked too.
        QTest::newRow("30 February") << Change([](PVInvestment& p) {
            p.commissioned = QStringLiteral("2023-02-30");
        }) << plantMessage;
        // The date would be readable, yet month and day need two digits.
        QTest::newRow("one-digit month")
            << Change([](PVInvestment& p) { p.commissioned = QStringLiteral("2023-5-01"); }) << plantMessage;
        QTest::newRow("selfUse 1") << Change([](PVInvestment& p) { p.selfUse = 1.0; }) << QString();
        QTest::newRow("selfUse 0") << Change([](PVInvestment& p) { p.selfUse = 0.0; }) << QString();
        // Negative zero compares equal to zero, so it lies within the range although its sign bit
        // is set.
        QTest::newRow("selfUse -0") << Change([](PVInvestment& p) { p.selfUse = -0.0; }) << QString();
        // The upper limit has no tolerance for rounding.
        QTest::newRow("selfUse 1.0000001")
            << Change([](PVInvestment& p) { p.selfUse = 1.0000001; }) << plantMessage;
        QTest::newRow("selfUse -0.1") << Change([](PVInvestment& p) { p.selfUse = -0.1; }) << plantMessage;
        QTest::newRow("selfUse NaN") << Change([](PVInvestment& p) { p.selfUse = notANumber; })
                                     << plantMessage;
        QTest::newRow("investment -0") << Change([](PVInvestment& p) { p.investment = -0.0; }) << QString();
        QTest::newRow("investment negative")
            << Change([](PVInvestment& p) { p.investment = -1; }) << plantMessage;
        // There is no upper limit for the investment, but it must be finite.
        QTest::newRow("investment infinite")
            << Change([](PVInvestment& p) { p.investment = infinity; }) << plantMessage;
        QTest::newRow("annualCost NaN")
            << Change([](PVInvestment& p) { p.annualCost = notANumber; }) << plantMessage;
        // Both ends of the range from 0 to 10 are allowed; the rows below step just outside them.
        QTest::newRow("fallback 0") << Change([](PVInvestment& p) { p.fallbackPrice = 0; }) << QString();
        QTest::newRow("fallback 10") << Change([](PVInvestment& p) { p.fallbackPrice = 10; }) << QString();
        QTest::newRow("fallback 10.01")
            << Change([](PVInvestment& p) { p.fallbackPrice = 10.01; }) << fallbackMessage;
        QTest::newRow("fallback -0.01")
            << Change([](PVInvestment& p) { p.fallbackPrice = -0.01; }) << fallbackMessage;
        QTest::newRow("fallback NaN")
            << Change([](PVInvestment& p) { p.fallbackPrice = notANumber; }) << fallbackMessage;
        // Both values are wrong, and the fallback price is reported because it is checked before
        // the plant's fields.
        QTest::newRow("bad fallback before bad id") << Change([](PVInvestment& p) {
            p.fallbackPrice = 11;
            p.id = QStringLiteral("garage");
        }) << fallbackMessage;

        // All limits are inclusive: 60 years is the longest life, and a replacement may fall in
        // its last year.
        QTest::newRow("years 60, replacement 60") << lifetime([](PVLifetimeAssumptions& a) {
            a.years = 60;
            a.replacementYear = 60;
            a.replacementCost = 500;
        }) << QString();
        QTest::newRow("years 0") << lifetime([](PVLifetimeAssumptions& a) { a.years = 0; })
                                 << lifetimeMessage;
        QTest::newRow("years 61") << lifetime([](PVLifetimeAssumptions& a) { a.years = 61; })
                                  << lifetimeMessage;
        // The default replacement year 12 lies beyond a life of 10 years. That is allowed while
        // the replacement costs nothing; the next row adds 0.01 and fails.
        QTest::newRow("replacement after the life without cost")
            << lifetime([](PVLifetimeAssumptions& a) { a.years = 10; }) << QString();
        QTest::newRow("replacement after the life with cost") << lifetime([](PVLifetimeAssumptions& a) {
            a.years = 10;
            a.replacementCost = 0.01;
        }) << lifetimeMessage;
        // The lower limit of the replacement year applies even though the cost is 0 here, unlike
        // the comparison with the life.
        QTest::newRow("replacement year 0")
            << lifetime([](PVLifetimeAssumptions& a) { a.replacementYear = 0; }) << lifetimeMessage;
        QTest::newRow("discount 30") << lifetime([](PVLifetimeAssumptions& a) { a.discountPercent = 30; })
                                     << QString();
        QTest::newRow("discount 30.5")
            << lifetime([](PVLifetimeAssumptions& a) { a.discountPercent = 30.5; }) << lifetimeMessage;
        QTest::newRow("discount -0") << lifetime([](PVLifetimeAssumptions& a) { a.discountPercent = -0.0; })
                                     << QString();
        QTest::newRow("degradation 20")
            << lifetime([](PVLifetimeAssumptions& a) { a.degradationPercent = 20; }) << QString();
        QTest::newRow("degradation 20.5")
            << lifetime([](PVLifetimeAssumptions& a) { a.degradationPercent = 20.5; }) << lifetimeMessage;
        QTest::newRow("degradation NaN")
            << lifetime([](PVLifetimeAssumptions& a) { a.degradationPercent = notANumber; })
            << lifetimeMessage;
        QTest::newRow("replacement cost negative")
            << lifetime([](PVLifetimeAssumptions& a) { a.replacementCost = -5; }) << lifetimeMessage;
        // The first-year yield must be above zero when given, and it has its own message. Leaving
        // it out is valid.
        QTest::newRow("first year 0")
            << lifetime([](PVLifetimeAssumptions& a) { a.firstYearKWh = 0; }) << firstYearMessage;
        QTest::newRow("first year infinite")
            << lifetime([](PVLifetimeAssumptions& a) { a.firstYearKWh = infinity; }) << firstYearMessage;
        // Any positive finite yield passes; there is no smallest sensible amount.
        QTest::newRow("first year small")
            << lifetime([](PVLifetimeAssumptions& a) { a.firstYearKWh = 1e-9; }) << QString();
        // Years 0 and yield -1 are both wrong; the ranges are checked first, so their message
        // wins.
        QTest::newRow("range before first year") << lifetime([](PVLifetimeAssumptions& a) {
            a.years = 0;
            a.firstYearKWh = -1;
        }) << lifetimeMessage;
        QTest::newRow("lifetime before scenarios and fallback") << Change([](PVInvestment& p) {
            // The scenarios are made before the lifetime is spoilt. They therefore carry valid
            // default assumptions, and the only faulty lifetime is the plant's own.
            scenarios(21)(p);
            p.fallbackPrice = 20;
            lifetime([](PVLifetimeAssumptions& a) { a.years = 0; })(p);
        }) << lifetimeMessage;

        QTest::newRow("20 scenarios") << scenarios(20) << QString();
        QTest::newRow("21 valid scenarios") << scenarios(21) << scenarioCountMessage;
        // Two scenarios are well under the limit of 20, but the shared id brings the same message
        // as too many.
        QTest::newRow("repeated scenario id")
            << scenarios(2, [](QList<PVScenario>& list) { list[1].id = list[0].id; }) << scenarioCountMessage;
        QTest::newRow("count before a blank name")
            << scenarios(21, [](QList<PVScenario>& list) { list[0].name = QStringLiteral(" "); })
            << scenarioCountMessage;
        QTest::newRow("blank scenario name")
            << scenarios(2, [](QList<PVScenario>& list) { list[1].name = QStringLiteral("  "); })
            << scenarioMessage;
        // Tabs, line breaks and the no-break space all count as blank, so a name made of them is
        // as good as empty.
        QTest::newRow("scenario name of line breaks and tabs")
            << scenarios(1, [](QList<PVScenario>& list) { list[0].name = QStringLiteral("\n\t\r\u00A0"); })
            << scenarioMessage;
        // Outer blanks do not make a name invalid as long as something else remains.
        QTest::newRow("scenario name with inner blank")
            << scenarios(1, [](QList<PVScenario>& list) { list[0].name = QStringLiteral(" a b "); })
            << QString();
        QTest::newRow("scenario negative cost")
            << scenarios(1, [](QList<PVScenario>& list) { list[0].annualCost = -1; }) << scenarioMessage;
        // Within a scenario the assumptions are checked before name and costs, so the yield is
        // reported and not the empty name.
        QTest::newRow("scenario assumptions before its name") << scenarios(1, [](QList<PVScenario>& list) {
            list[0].name = QString();
            list[0].assumptions.firstYearKWh = -3;
        }) << firstYearMessage;
        // The first scenario has a bad cost, the second a bad life. The cost is reported, so each
        // scenario is checked completely before the next one.
        QTest::newRow("scenarios in list order") << scenarios(2, [](QList<PVScenario>& list) {
            list[0].investment = notANumber;
            list[1].assumptions.years = 0;
        }) << scenarioMessage;
        QTest::newRow("scenario before fallback") << Change([](PVInvestment& p) {
            scenarios(1, [](QList<PVScenario>& list) { list[0].name = QString(); })(p);
            p.fallbackPrice = -1;
        }) << scenarioMessage;
        // The list is present but empty, which is valid and not the same as an absent list.
        QTest::newRow("no scenarios at all") << scenarios(0) << QString();
    }

    void validate()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        PVInvestment p = plant();
        change(p);
        QCOMPARE(failure(p), message);
    }

    // Absent optionals leave no key at all, in the plant as well as in the assumptions, where
    // firstYearKWh is missing.
    void requiredKeysOnly()
    {
        const QJsonObject object = sortedJson(plant());
        QStringList keys = object.keys();
        QCOMPARE(keys,
                 (QStringList{"annualCost", "commissioned", "configured", "id", "investment", "selfUse"}));
        QCOMPARE(object.value("configured"), QJsonValue(false));

        const QJsonObject assumptions = PVLifetimeAssumptions{}.toJson().sorted();
        QCOMPARE(assumptions.keys(), (QStringList{"degradationPercent", "discountPercent", "replacementCost",
                                                  "replacementYear", "years"}));
        // The plants file writes the fields in their order, compactly.
        QCOMPARE(PVInvestment::encodeList({plant()}),
                 QByteArray(R"([{"id":"studio","commissioned":"2023-05-01","investment":0,"annualCost":0,)"
                            R"("selfUse":1,"configured":false}])"));
    }

    void fullRecordInFieldOrder()
    {
        const PVInvestment full = fullPlant();
        const QByteArray bytes = PVInvestment::encodeList({full});
        const QString text = QString::fromUtf8(bytes);
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QVERIFY(!text.contains(QLatin1String("null")));
        // Matches a quoted word only if a colon follows directly, so string values are not taken
        // for keys. The escaped quotes around "neu" do not match either, because a backslash
        // follows the word.
        const QRegularExpression keys(QStringLiteral("\"([A-Za-z0-9]+)\":"));
        QStringList order;
        for (const QRegularExpressionMatch& match : keys.globalMatch(text))
            order.append(match.captured(1));
        // Nested fields appear right after the key that holds them. firstYearKWh occurs once only,
        // since the scenario's copy was reset.
        QCOMPARE(order, (QStringList{"id",
                                     "commissioned",
                                     "investment",
                                     "annualCost",
                                     "selfUse",
                                     "configured",
                                     "fallbackPrice",
                                     "historicalEnergyComparison",
                                     "lifetime",
                                     "years",
                                     "discountPercent",
                                     "degradationPercent",
                                     "firstYearKWh",
                                     "replacementCost",
                                     "replacementYear",
                                     "scenarios",
                                     "id",
                                     "name",
                                     "investment",
                                     "annualCost",
                                     "assumptions",
                                     "years",
                                     "discountPercent",
                                     "degradationPercent",
                                     "replacementCost",
                                     "replacementYear",
                                     "ferrarisCorrection"}));
        // The scenario id in upper case, the whole numbers as JSON integers.
        QVERIFY(text.contains(full.scenarios->front().id.toString(QUuid::WithoutBraces).toUpper()));
        // The comma right after 25 rules out a form such as 25.0.
        QVERIFY(text.contains(QLatin1String("\"years\":25,")));
        QVERIFY(text.contains(QLatin1String("\"replacementYear\":12")));
    }

    // The full plant and the bare one travel together, so the comparison covers set and absent
    // optionals as well as the scenario's id.
    void roundTrip()
    {
        const PVInvestment full = fullPlant();
        const QList<PVInvestment> plants{full, plant()};
        const QList<PVInvestment> back = PVInvestment::decodeList(PVInvestment::encodeList(plants));
        QCOMPARE(back, plants);
        const QJsonObject sorted = sortedJson(full);
        // Reading goes by key name: the alphabetically sorted object gives the same plant as the
        // file's field order.
        QCOMPARE(PVInvestment::fromJson(sorted), full);
        const QString uuid = sorted.value("scenarios").toArray().at(0).toObject().value("id").toString();
        QCOMPARE(uuid, uuid.toUpper());
        // Thirty-two digits and four hyphens, without braces. The check also catches an empty
        // text, which would pass the upper-case comparison above.
        QCOMPARE(uuid.size(), 36);
    }

    // Each row edits the JSON of the full plant and says whether it should still decode. Types and
    // required keys matter here, not the range of the values.
    void reading_data()
    {
        QTest::addColumn<JsonChange>("change");
        QTest::addColumn<bool>("reads");

        auto remove = [](const char* key) { return JsonChange([key](QJsonObject& o) { o.remove(key); }); };
        auto set = [](const char* key, QJsonValue value) {
            return JsonChange([key, value](QJsonObject& o) { o.insert(key, value); });
        };
        // Edits one key inside the lifetime; an undefined value removes it. The nested object is a
        // copy, so it has to be inserted again or the edit would be lost.
        auto inLifetime = [](const char* key, QJsonValue value) {
            return JsonChange([key, value](QJsonObject& o) {
                QJsonObject lifetime = o.value("lifetime").toObject();
                if (value.isUndefined())
                    lifetime.remove(key);
                else
                    lifetime.insert(key, value);
                o.insert("lifetime", lifetime);
            });
        };
        // Does the same for the first scenario, with two copies to put back: the scenario into the
        // list and the list into the plant. It relies on the full plant having a scenario at index
        // 0.
        auto inScenario = [](const char* key, QJsonValue value) {
            return JsonChange([key, value](QJsonObject& o) {
                QJsonArray list = o.value("scenarios").toArray();
                QJsonObject scenario = list.at(0).toObject();
                if (value.isUndefined())
                    scenario.remove(key);
                else
                    scenario.insert(key, value);
                list.replace(0, scenario);
                o.insert("scenarios", list);
            });
        };

        QTest::newRow("unchanged") << JsonChange([](QJsonObject&) {}) << true;
        QTest::newRow("unknown key ignored") << set("colour", "rot") << true;
        for (const char* key : {"id", "commissioned", "investment", "annualCost", "selfUse", "configured"})
            QTest::newRow(qPrintable(QStringLiteral("without %1").arg(key))) << remove(key) << false;
        for (const char* key :
             {"fallbackPrice", "historicalEnergyComparison", "lifetime", "scenarios", "ferrarisCorrection"})
            QTest::newRow(qPrintable(QStringLiteral("without optional %1").arg(key))) << remove(key) << true;
        // Numbers and texts are not converted to a boolean, even where the meaning seems plain.
        QTest::newRow("configured as number") << set("configured", 1) << false;
        QTest::newRow("configured as text") << set("configured", "true") << false;
        QTest::newRow("investment as text") << set("investment", "12") << false;
        // For an optional, null reads like a missing key, although writing never produces it in
        // these tests.
        QTest::newRow("optional as null") << set("fallbackPrice", QJsonValue::Null) << true;
        // A present optional of the wrong type is an error; it is not quietly treated as absent.
        QTest::newRow("fallback as text") << set("fallbackPrice", "0.3") << false;
        QTest::newRow("lifetime as array") << set("lifetime", QJsonArray{}) << false;
        QTest::newRow("scenarios as object") << set("scenarios", QJsonObject{}) << false;
        QTest::newRow("scenario list of numbers") << set("scenarios", QJsonArray{1}) << false;
        // JSON has a single number type, so 20.0 is a whole number and fits; 20.5 in the next row
        // does not and is not rounded.
        QTest::newRow("years 20.0") << inLifetime("years", 20.0) << true;
        QTest::newRow("years 20.5") << inLifetime("years", 20.5) << false;
        // This is 2^32 + 1, which would become 1 if cut to 32 bits. It has to be refused, not
        // wrapped into a plausible year.
        QTest::newRow("years beyond int") << inLifetime("years", 4294967297.0) << false;
        QTest::newRow("replacementYear as text") << inLifetime("replacementYear", "12") << false;
        QTest::newRow("without years") << inLifetime("years", QJsonValue::Undefined) << false;
        QTest::newRow("without optional firstYearKWh")
            << inLifetime("firstYearKWh", QJsonValue::Undefined) << true;
        // Ids are written in upper case but read in either case.
        QTest::newRow("lower-case scenario id")
            << inScenario("id", "6f1c2b9e-3d4a-4e8b-9c71-2a5d8e0f4b13") << true;
        // QUuid itself can parse braces, so the reader has to be stricter than that class.
        QTest::newRow("scenario id with braces")
            << inScenario("id", "{6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B13}") << false;
        QTest::newRow("scenario id not hexadecimal")
            << inScenario("id", "6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B1G") << false;
        QTest::newRow("scenario without assumptions")
            << inScenario("assumptions", QJsonValue::Undefined) << false;
        QTest::newRow("scenario without name") << inScenario("name", QJsonValue::Undefined) << false;
        // Reading checks nothing: an invalid plant reads.
        QTest::newRow("invalid values read") << JsonChange([](QJsonObject& o) {
            // Validation refuses both the id and the self-use of 7, so a decoded plant is not yet
            // a valid one.
            o.insert("id", "garage");
            o.insert("selfUse", 7);
        }) << true;
    }

    void reading()
    {
        QFETCH(JsonChange, change);
        QFETCH(bool, reads);
        QJsonObject object = sortedJson(fullPlant());
        change(object);
        const QByteArray bytes = QJsonDocument(QJsonArray{object}).toJson();
        bool read = false;
        try {
            PVInvestment::decodeList(bytes);
            // Reached only if decoding returned. DataError is the one expected failure; an
            // unrelated exception escapes and fails the test.
            read = true;
        } catch (const DataError&) {
        }
        QCOMPARE(read, reads);
    }

    void readingMissingOptionalsGivesAbsent()
    {
        const PVInvestment p = PVInvestment::fromJson(sortedJson(plant()));
        QCOMPARE(p, plant());
        // An object at the top level is well-formed JSON but not a list, which gives DataError.
        // The cut-off text below is only required to give AppError.
        QVERIFY_THROWS_EXCEPTION(DataError, PVInvestment::decodeList("{}"));
        QVERIFY_THROWS_EXCEPTION(AppError, PVInvestment::decodeList("[1,"));
    }

    void gapAndEmptyResult()
    {
        const PVGap gap{QStringLiteral("2024-03-01"), QStringLiteral("2024-03-04"), 4,
                        QStringLiteral("Erzeugungswert fehlt")};
        // The id joins the first day and the reason without a separator; the last day and the
        // number of days do not enter it.
        QCOMPARE(gap.id(), QStringLiteral("2024-03-01Erzeugungswert fehlt"));
        const PVResult empty;
        QCOMPARE(empty.income(), 0.0);
        QCOMPARE(empty.cost(), 0.0);
        QVERIFY(empty.gaps.isEmpty() && !empty.ferrarisUnresolved && empty.ferrarisReduction == 0 &&
                !empty.payback);
        PVResult two;
        // The balances -99 and -98 are deliberately out of line with the rest: the totals must
        // come from income, 1.25 + 2, and cost, 0.5 + 0.5, alone.
        two.points = {{QStringLiteral("2024-03-01"), 1.25, 0.5, -99},
                      {QStringLiteral("2024-03-02"), 2, 0.5, -98}};
        QCOMPARE(two.income(), 3.25);
        QCOMPARE(two.cost(), 1.0);
    }
};

ENLUMO_TEST(PVInvestmentTest)
#include "tst_PVInvestment.moc"
