/*
 * Checks three sides of InsightsConfig: which settings validated() accepts, what the JSON form
 * looks like, and how strictly decoding treats missing or mistyped keys. The first part is driven
 * by a table of small changes, each applied to a fresh valid configuration. The decoding part
 * instead edits the JSON of a valid configuration at one path and expects an error that names the
 * key. Decoding and validation are separate steps: a date such as 2024-13-01 passes the first and
 * fails the second.
 */
#include "core/DataError.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "insights/InsightsConfig.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Gives the rules a valid starting point with two profiles, so that a row can change one of them
// or make the two collide. It returns a new object on each call, which keeps one row's change out
// of the next.
InsightsConfig withProfiles()
{
    InsightsConfig config;
    config.profiles = {DeviceProfile("Tapo:1", "Waschmaschine"), DeviceProfile("Tuya:2", "Trockner")};
    return config;
}

// One table row: a single change to the valid configuration and whether validated() must still
// accept the result. Because the start is valid, a rejection can be put down to that change alone.
struct Rule
{
    const char* name;
    std::function<void(InsightsConfig&)> change;
    bool passes;
};

// Builds the table on first use and returns the same list afterwards. The test data holds only an
// index into it, so the order must not change between the data function and the test.
const std::vector<Rule>& rules()
{
    // Limits appear in pairs around the edge: quiet 1 and 120 minutes pass while 0.5 and 120.5
    // fail, and columns 1 and 3 pass while 0 and 4 fail. The row with 2^32 + 2 columns catches a
    // cut to 32 bits, which would leave 2, an accepted value. "Kosten twice" keeps six entries but
    // overwrites "Bilanz", so counting entries is not enough to reject it.
    static const std::vector<Rule> all{
        {"defaults", [](InsightsConfig&) {}, true},
        {"version 2", [](InsightsConfig& c) { c.version = 2; }, false},
        {"version 0", [](InsightsConfig& c) { c.version = 0; }, false},
        {"duplicate ids", [](InsightsConfig& c) { c.profiles[1].id = "Tapo:1"; }, false},
        {"empty id", [](InsightsConfig& c) { c.profiles[0].id.clear(); }, false},
        {"empty name", [](InsightsConfig& c) { c.profiles[1].name.clear(); }, false},
        {"blank name", [](InsightsConfig& c) { c.profiles[1].name = "  "; }, true},
        {"quiet 0.5 min", [](InsightsConfig& c) { c.profiles[0].quietMinutes = 0.5; }, false},
        {"quiet 1 min", [](InsightsConfig& c) { c.profiles[0].quietMinutes = 1; }, true},
        {"quiet 120 min", [](InsightsConfig& c) { c.profiles[0].quietMinutes = 120; }, true},
        {"quiet 120.5 min", [](InsightsConfig& c) { c.profiles[0].quietMinutes = 120.5; }, false},
        {"warning 720 h", [](InsightsConfig& c) { c.profiles[0].warningHours = 720; }, true},
        {"warning 720.1 h", [](InsightsConfig& c) { c.profiles[0].warningHours = 720.1; }, false},
        {"warning 0 h", [](InsightsConfig& c) { c.profiles[0].warningHours = 0; }, true},
        {"start -0 W", [](InsightsConfig& c) { c.profiles[0].startWatts = -0.0; }, true},
        {"start NaN", [](InsightsConfig& c) { c.profiles[0].startWatts = nan; }, false},
        {"base infinite", [](InsightsConfig& c) { c.profiles[1].baseWatts = inf; }, false},
        {"warning W negative", [](InsightsConfig& c) { c.profiles[1].warningWatts = -1; }, false},
        {"quiet NaN", [](InsightsConfig& c) { c.profiles[1].quietMinutes = nan; }, false},
        {"plan 2026-1-1", [](InsightsConfig& c) { c.plans.insert("2026-1-1", CostPlan()); }, false},
        {"plan 2026-01-01 off", [](InsightsConfig& c) { c.plans.insert("2026-01-01", CostPlan()); }, true},
        {"plan 2026-01-01 on",
         [](InsightsConfig& c) {
             // A default plan is switched off, so this row covers an enabled plan whose prices are
             // all still zero.
             CostPlan plan;
             plan.enabled = true;
             c.plans.insert("2026-01-01", plan);
         },
         true},
        {"plan 2026-02-30", [](InsightsConfig& c) { c.plans.insert("2026-02-30", CostPlan()); }, false},
        {"plan price -0",
         [](InsightsConfig& c) {
             // Negative zero compares equal to zero, so a check for values below zero lets it
             // through. A test of the sign bit would reject it.
             CostPlan plan;
             plan.price = -0.0;
             c.plans.insert("2026-01-01", plan);
         },
         true},
        {"plan feed price negative",
         [](InsightsConfig& c) {
             CostPlan plan;
             plan.feedPrice = -0.01;
             c.plans.insert("2026-01-01", plan);
         },
         false},
        {"plan paid NaN",
         [](InsightsConfig& c) {
             // Every ordered comparison with NaN is false, so a plain "less than zero" check would
             // miss it.
             CostPlan plan;
             plan.paid = nan;
             c.plans.insert("2026-01-01", plan);
         },
         false},
        {"order permuted", [](InsightsConfig& c) { c.dashboard.order.move(5, 0); }, true},
        {"order Kosten twice", [](InsightsConfig& c) { c.dashboard.order[0] = "Kosten"; }, false},
        {"order seventh card", [](InsightsConfig& c) { c.dashboard.order.append("Bilanz"); }, false},
        {"order misspelt", [](InsightsConfig& c) { c.dashboard.order[2] = "Geraete"; }, false},
        {"order five cards", [](InsightsConfig& c) { c.dashboard.order.removeLast(); }, false},
        {"hidden twice",
         [](InsightsConfig& c) {
             // A repeated card name is accepted in the hidden list, unlike in the order list, and
             // the comparison in the test shows that both copies stay.
             c.dashboard.hidden = {"Geräte", "Geräte"};
         },
         true},
        {"hidden unknown",
         [](InsightsConfig& c) {
             // The first name is a known card, so the check has to look beyond the first entry.
             c.dashboard.hidden = {"Verlauf", "Wetter"};
         },
         false},
        {"columns 0", [](InsightsConfig& c) { c.dashboard.columns = 0; }, false},
        {"columns 1", [](InsightsConfig& c) { c.dashboard.columns = 1; }, true},
        {"columns 3", [](InsightsConfig& c) { c.dashboard.columns = 3; }, true},
        {"columns 4", [](InsightsConfig& c) { c.dashboard.columns = 4; }, false},
        {"columns 2^32 + 2", [](InsightsConfig& c) { c.dashboard.columns = (qint64(1) << 32) + 2; }, false},
        {"commissioned 2024-13-01", [](InsightsConfig& c) { c.studioCommissioned = "2024-13-01"; }, false},
        {"commissioned 2023-05-01", [](InsightsConfig& c) { c.studioCommissioned = "2023-05-01"; }, true},
        {"commissioned padded", [](InsightsConfig& c) { c.studioCommissioned = " 2023-05-01"; }, false},
    };
    return all;
}

// JSON of a valid configuration without a commissioning day, ready for a test to add or replace
// keys.
QJsonObject defaultJson()
{
    return withProfiles().toJson();
}

} // namespace

class InsightsConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void validationRules_data()
    {
        // The row carries an index rather than the Rule itself, which would need to be registered
        // as a meta type.
        QTest::addColumn<int>("rule");
        for (std::size_t i = 0; i < rules().size(); ++i)
            QTest::newRow(rules()[i].name) << int(i);
    }
    void validationRules()
    {
        QFETCH(int, rule);
        InsightsConfig config = withProfiles();
        rules()[std::size_t(rule)].change(config);
        // Taken after the change and before validation, so it is the reference for both outcomes:
        // the returned copy and the untouched original.
        const QJsonObject before = config.toJson();
        if (rules()[std::size_t(rule)].passes) {
            QCOMPARE(config.validated().toJson(), before);
        } else {
            // Only a MeterError counts as the expected rejection; another exception type escapes
            // and fails the test.
            try {
                config.validated();
                QFAIL("validated() accepted the settings");
            } catch (const MeterError& error) {
                // The sentence is the same for every broken rule, so it does not tell which
                // setting was wrong.
                QCOMPARE(error.message(), "Ungültige Geräte-/Tarif-/Dashboard-Einstellungen.");
            }
        }
        // Nothing is repaired, whatever the outcome.
        QCOMPARE(config.toJson(), before);
    }

    void defaultsAndJsonForm()
    {
        const InsightsConfig config;
        // Throws if the defaults break a rule, which would fail the test; an untouched
        // configuration must be valid even without profiles.
        config.validated();
        QCOMPARE(config.dashboard.order,
                 QStringList({"Bilanz", "Kosten", "Geräte", "Verlauf", "Vorgänge", "Hinweise"}));
        QCOMPARE(config.dashboard.columns, 2);
        QVERIFY(config.dashboard.hidden.isEmpty());
        QCOMPARE(CostPlan(), (CostPlan{false, 0, 0, 0, 0, 0, ""}));

        const QByteArray bytes = config.encoded();
        // The encoded form is compact, on one line and without padding. This works as a check
        // because no default text contains a space.
        QVERIFY(!bytes.contains('\n') && !bytes.contains(' '));
        // An unset day is left out of the file altogether and not written as null.
        QVERIFY(!bytes.contains("studioCommissioned"));
        // Both sides are parsed first, so the order of object keys does not matter, while the
        // order of the cards in the array still does.
        QCOMPARE(QJsonDocument::fromJson(bytes).object(),
                 QJsonDocument::fromJson(R"({"version":1,"profiles":[],"plans":{},)"
                                         R"("dashboard":{"order":["Bilanz","Kosten","Geräte","Verlauf",)"
                                         R"("Vorgänge","Hinweise"],"hidden":[],"columns":2}})")
                     .object());
    }

    void readsBackWhatItWrites()
    {
        InsightsConfig config = withProfiles();
        // The values all differ from the defaults and the numbers from one another, so a field
        // that is lost or read from the wrong key changes the result.
        CostPlan plan{true, 0.31, 0.05, 12.5, 90, 1080, "Vertrag 2026"};
        config.plans.insert("2026-07-01", plan);
        config.dashboard.hidden = {"Kosten"};
        config.dashboard.columns = 3;
        config.studioCommissioned = "2023-05-01";
        const InsightsConfig back = InsightsConfig::decode(config.encoded());
        QCOMPARE(back.toJson(), config.toJson());
        // Comparing JSON with JSON would miss a field that toJson() leaves out, since it would be
        // absent on both sides. These checks therefore compare the members themselves.
        QCOMPARE(back.plans.value("2026-07-01"), plan);
        QCOMPARE(back.profiles, config.profiles);
        QCOMPARE(back.studioCommissioned, std::optional<QString>("2023-05-01"));
    }

    void commissioningDayMayBeMissingOrNull()
    {
        QJsonObject json = defaultJson();
        // This is the missing case: the default JSON holds no such key because the day is unset.
        QVERIFY(!InsightsConfig::fromJson(json).studioCommissioned);
        json.insert("studioCommissioned", QJsonValue::Null);
        QVERIFY(!InsightsConfig::fromJson(json).studioCommissioned);
        json.insert("studioCommissioned", "2024-13-01");
        // Decoding checks only that the value is text and keeps it as it stands. Month 13 is
        // caught later, by validated().
        const InsightsConfig invalidDay = InsightsConfig::fromJson(json);
        QCOMPARE(invalidDay.studioCommissioned, std::optional<QString>("2024-13-01"));
        QVERIFY_THROWS_EXCEPTION(MeterError, invalidDay.validated());
    }

    // Every other key is required with its JSON type; the message names it.
    void strictDecoding_data()
    {
        // Steps are separated by slashes; a step is an object key or, inside an array, an index.
        // "profiles/0/color" means the colour of the first profile.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        QTest::addColumn<QString>("named");
        QTest::newRow("no plans") << "plans" << QJsonValue(QJsonValue::Undefined) << "plans";
        QTest::newRow("plans null") << "plans" << QJsonValue(QJsonValue::Null) << "plans";
        QTest::newRow("no version") << "version" << QJsonValue(QJsonValue::Undefined) << "version";
        QTest::newRow("version as text") << "version" << QJsonValue("1") << "version";
        QTest::newRow("version true") << "version" << QJsonValue(true) << "version";
        QTest::newRow("version 1.5") << "version" << QJsonValue(1.5) << "version";
        QTest::newRow("profiles an object") << "profiles" << QJsonValue(QJsonObject()) << "profiles";
        // The array itself has the right type and only its element is wrong, so the message names
        // the key that holds the array.
        QTest::newRow("profile a number") << "profiles" << QJsonValue(QJsonArray{1}) << "profiles";
        QTest::newRow("profile without colour")
            << "profiles/0/color" << QJsonValue(QJsonValue::Undefined) << "color";
        // The plan's key is its date, so the date is what the message has to name.
        QTest::newRow("plan not an object") << "plans/2026-01-01" << QJsonValue(3) << "2026-01-01";
        QTest::newRow("plan without note")
            << "plans/2026-01-01/note" << QJsonValue(QJsonValue::Undefined) << "note";
        QTest::newRow("plan enabled as 1") << "plans/2026-01-01/enabled" << QJsonValue(1) << "enabled";
        QTest::newRow("no dashboard") << "dashboard" << QJsonValue(QJsonValue::Undefined) << "dashboard";
        QTest::newRow("columns as text") << "dashboard/columns" << QJsonValue("2") << "columns";
        QTest::newRow("order with a number")
            << "dashboard/order" << QJsonValue(QJsonArray{"Bilanz", 2}) << "order";
        QTest::newRow("no hidden") << "dashboard/hidden" << QJsonValue(QJsonValue::Undefined) << "hidden";
        // The day may be missing or null, but a value that is present must be text.
        QTest::newRow("commissioned a number")
            << "studioCommissioned" << QJsonValue(20230501) << "studioCommissioned";
    }
    // Decodes a complete JSON object, damages it at one path and decodes it again.
    void strictDecoding()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, named);
        InsightsConfig config = withProfiles();
        // The plan must exist so that paths below "plans/2026-01-01" lead to a full object from
        // which one key can be taken.
        config.plans.insert("2026-01-01", CostPlan());
        QJsonObject json = config.toJson();
        // Must not throw: it proves that the JSON is good before the edit, so the later error
        // comes from the edit.
        InsightsConfig::fromJson(json);

        const QStringList parts = path.split('/');
        // Qt's JSON values are copies, so a nested value cannot be changed in place. Each level
        // changes its own copy and returns it for the level above to store. For
        // "plans/2026-01-01/note" the call goes root, plans, plan, drops the note and rebuilds on
        // the way back. It is a std::function because the lambda has to call itself.
        const std::function<QJsonValue(QJsonValue, int)> edit = [&](QJsonValue node,
                                                                    int depth) -> QJsonValue {
            const QString& part = parts[depth];
            const bool last = depth == parts.size() - 1;
            // An array step always goes one level deeper, so a path has to end in an object key
            // and not in an index.
            if (node.isArray()) {
                QJsonArray array = node.toArray();
                array[part.toInt()] = edit(array[part.toInt()], depth + 1);
                return array;
            }
            QJsonObject object = node.toObject();
            // Removal needs its own branch because an undefined value stands for a key that is
            // absent.
            if (last && value.isUndefined())
                object.remove(part);
            else
                object.insert(part, last ? value : edit(object.value(part), depth + 1));
            return object;
        };
        json = edit(json, 0).toObject();
        try {
            InsightsConfig::fromJson(json);
            QFAIL("decoded");
        } catch (const DataError& error) {
            // The key is looked for together with its quotation marks, so a longer word that
            // merely contains it does not match.
            QVERIFY2(error.message().contains("„" + named + "“"), qPrintable(error.message()));
        }
    }

    void fileThatIsNoObject()
    {
        // Valid JSON of the wrong shape is a DataError, while text that cannot be parsed, cut off
        // or empty, is a JsonError.
        QVERIFY_THROWS_EXCEPTION(DataError, InsightsConfig::decode("[]"));
        QVERIFY_THROWS_EXCEPTION(JsonError, InsightsConfig::decode("{\"version\":1"));
        QVERIFY_THROWS_EXCEPTION(JsonError, InsightsConfig::decode(""));
    }
};

ENLUMO_TEST(InsightsConfigTest)
#include "tst_InsightsConfig.moc"
