/*
 * Checks the planning configuration from its JSON form to its stored values, along with the number
 * parsing and formatting that belong to planning. Many cases begin with one known good JSON
 * fixture and change it in a single respect, either as a decoded record or as raw JSON before
 * decoding. Changed records go to the validation and changed JSON goes to the decoder, so a
 * refused value and an unreadable file are tested apart. The remaining tests build small records
 * or plain table rows and compare exact results. Table rows carry their change as a function, and
 * a fresh copy of the fixture receives it, so no row sees the effect of another.
 */
#include "core/Dates.h"
#include "core/Household.h"
#include "core/MeterError.h"
#include "planning/PlanningConfig.h"
#include "planning/PlanningText.h"
#include "planning/SolarInput.h"
#include "platform/AppError.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using Mutation = std::function<void(PlanningConfig&)>;
using JsonMutation = std::function<void(QJsonObject&)>;
// Qt Test keeps column values by meta-type, so the types passed to addColumn and QFETCH are
// declared here. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Mutation)
Q_DECLARE_METATYPE(JsonMutation)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// NaN compares false with every bound, so a check written as "below the minimum or above the
// maximum" would let it through. The solar input table also uses it to mean that no number is
// expected.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Infinity meets any plain lower bound, so it shows whether a value without an upper limit is also
// tested for being finite.
constexpr double infinity = std::numeric_limits<double>::infinity();

QByteArray fixtureBytes()
{
    return TestSupport::fixture(QStringLiteral("planning/fixtures/planning.json"));
}

// Parsed without PlanningConfig, so the round trip is compared with the file itself and not with
// what the decoder made of it.
QJsonObject fixtureObject()
{
    return QJsonDocument::fromJson(fixtureBytes()).object();
}

// The fixture: valid, Atelier first, one array without an inverter limit.
PlanningConfig fixture()
{
    return PlanningConfig::decode(fixtureBytes());
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// Changes one member of the object at a path such as "arrays/0/tilt"; an
// undefined value removes it.
JsonMutation at(const QString& path, const QJsonValue& value)
{
    // Path and value are captured by copy because the function is stored in a test row and runs
    // long after at() has returned.
    return [path, value](QJsonObject& root) {
        const QStringList parts = path.split(QLatin1Char('/'));
        // A lambda cannot name itself, hence the std::function. JSON values are copies, so a
        // change deep down counts only if each level puts the changed child back and returns
        // itself. For "arrays/0/tilt" the calls go root, list, element 0, and the results travel
        // back up the same way.
        std::function<QJsonValue(QJsonValue, int)> change = [&](QJsonValue node, int i) -> QJsonValue {
            const QString& part = parts[i];
            const bool last = i == parts.size() - 1;
            if (node.isArray()) {
                QJsonArray array = node.toArray();
                const int index = part.toInt();
                // The index must already exist in the list. Removal is handled only for object
                // members, further down.
                array[index] = last ? value : change(array[index], i + 1);
                return array;
            }
            // A member that does not exist turns into an empty object here, so a mistyped path
            // adds keys instead of reporting an error.
            QJsonObject object = node.toObject();
            if (last && value.isUndefined())
                object.remove(part);
            else
                object[part] = last ? value : change(object[part], i + 1);
            return object;
        };
        root = change(root, 0).toObject();
    };
}

// Turns the exception from validated() into a result that a row can compare. Only MeterError
// counts as a refusal; any other exception leaves this function and fails the test.
bool passes(const PlanningConfig& config)
{
    try {
        config.validated();
        return true;
    } catch (const MeterError& error) {
        // A different message only prints a warning. The record still counts as refused, so the
        // row's result does not change.
        if (error.message() != PlanningConfig::invalidMessage())
            qWarning("unexpected message: %s", error.what());
        return false;
    }
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table first, and the
// slot of the same name without that ending then runs once per row.
class PlanningConfigTest : public QObject
{
    Q_OBJECT

private slots:
    // A record nobody has filled in must already pass validation, with both arrays present, 0 kWp
    // and the reminder off.
    void newRecordsHaveTheirDefaults()
    {
        const PlanningConfig config;
        QVERIFY(passes(config));
        QCOMPARE(config.arrays.size(), 2);
        QCOMPARE(config.arrays[0].id, QStringLiteral("Haus"));
        QCOMPARE(config.arrays[1].id, QStringLiteral("Atelier"));
        for (const SolarArray& array : config.arrays) {
            QCOMPARE(array.kWp, 0.0);
            QCOMPARE(array.inverterLimitKW, std::nullopt);
            QCOMPARE(array.tilt, 35);
            QCOMPARE(array.azimuth, 0);
        }
        QCOMPARE(config.confirmedPlantRatings, std::nullopt);
        QVERIFY(!config.reminderEnabled);
        QCOMPARE(config.reminderHour, 8);
        QCOMPARE(config.reminderMinute, 0);
        // An unset optional must leave its key out of the JSON altogether; writing it as null
        // would still put the name into the text.
        QVERIFY(!config.encoded().contains("confirmedPlantRatings"));
        QVERIFY(!config.encoded().contains("inverterLimitKW"));

        const AdvancePayment payment;
        QCOMPARE(payment.day, Dates::key(QDateTime::currentDateTimeUtc()));
        QCOMPARE(payment.amount, 0.0);
        // Two payments made in a row must differ in id, because validation refuses a list in which
        // two payments share one.
        QVERIFY(!payment.id.isNull() && payment.id != AdvancePayment().id);

        // A new activity is refused until its end moves after its start.
        PlanningConfig withActivity;
        ActivityEdit activity;
        // The device is set first because an activity without one is refused as well, which would
        // hide the reason tested here.
        activity.device = QStringLiteral("tapo:1");
        QCOMPARE(activity.title, QStringLiteral("Vorgang"));
        QCOMPARE(activity.start, activity.end);
        withActivity.activities.append(activity);
        QVERIFY(!passes(withActivity));
        withActivity.activities[0].end = activity.start.addSecs(60);
        QVERIFY(passes(withActivity));

        const SurplusRule rule;
        QCOMPARE(rule.name, QStringLiteral("Neue Regel"));
        // The rule starts switched off but is already valid: 200 W lies below 1500 W, 120 s within
        // 60 to 3600, and 60 minutes within 1 to 720.
        QVERIFY(!rule.enabled && rule.valid());
        QCOMPARE(rule.onWatts, 1500.0);
        QCOMPARE(rule.offWatts, 200.0);
        QCOMPARE(rule.stableSeconds, 120.0);
        QCOMPARE(rule.maxMinutes, 60.0);
    }

    // The unchanged fixture comes first as the control: as long as it passes, a refusal further
    // down can be put down to the row's own change. Limits are tested with the last accepted value
    // and one just beyond it where both matter.
    void validation_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<bool>("valid");
        // The Mutation parameter turns a lambda into the type the column was declared with.
        // Streaming the lambda directly would give its own closure type, which does not match the
        // column.
        const auto row = [](const char* name, Mutation mutate, bool valid) {
            QTest::newRow(name) << mutate << valid;
        };
        row(
            "fixture as it is", [](PlanningConfig&) {}, true);
        row(
            "version 2", [](PlanningConfig& c) { c.version = 2; }, false);
        row(
            "version 0", [](PlanningConfig& c) { c.version = 0; }, false);

        // The copy gets a new id, so only the day can clash with the first tariff.
        const auto secondTariff = [](PlanningConfig& c, const QString& day) {
            TariffChange t = c.tariffs[0];
            t.id = QUuid::createUuid();
            t.day = day;
            c.tariffs.append(t);
        };
        row(
            "two tariffs on one day", [=](PlanningConfig& c) { secondTariff(c, c.tariffs[0].day); }, false);
        row(
            "tariffs on two days", [=](PlanningConfig& c) { secondTariff(c, QStringLiteral("2024-01-01")); },
            true);
        // Tariffs are told apart by day alone, so a repeated id is accepted. Payments work the
        // other way round: the id must be unique and the day may repeat.
        row(
            "tariff ids are not tested",
            [=](PlanningConfig& c) {
                secondTariff(c, QStringLiteral("2024-01-01"));
                c.tariffs[1].id = c.tariffs[0].id;
            },
            true);
        // 2023 is not a leap year. The text has the right shape, so this fails only if the
        // calendar is consulted too.
        row(
            "tariff day impossible",
            [](PlanningConfig& c) { c.tariffs[0].day = QStringLiteral("2023-02-29"); }, false);
        row(
            "tariff price 0", [](PlanningConfig& c) { c.tariffs[0].price = 0; }, true);
        row(
            "tariff price negative", [](PlanningConfig& c) { c.tariffs[0].price = -0.01; }, false);
        row(
            "tariff credit NaN", [](PlanningConfig& c) { c.tariffs[0].credit = notANumber; }, false);
        row(
            "tariff base infinite", [](PlanningConfig& c) { c.tariffs[0].monthlyBase = infinity; }, false);

        const auto secondPayment = [](PlanningConfig& c) {
            AdvancePayment p = c.payments[0];
            p.id = QUuid::createUuid();
            c.payments.append(p);
        };
        row("two payments on one day", secondPayment, true);
        row(
            "two payments with one id",
            [=](PlanningConfig& c) {
                // The id is copied back after secondPayment has replaced it, and the day is
                // changed, which leaves the id as the only thing in common.
                secondPayment(c);
                c.payments[1].id = c.payments[0].id;
                c.payments[1].day = QStringLiteral("2024-06-01");
            },
            false);
        row(
            "payment amount 0", [](PlanningConfig& c) { c.payments[0].amount = 0; }, true);
        row(
            "payment amount negative", [](PlanningConfig& c) { c.payments[0].amount = -1; }, false);
        row(
            "payment amount NaN", [](PlanningConfig& c) { c.payments[0].amount = notANumber; }, false);
        // The month lacks its leading zero. The day exists, but only the padded form is accepted
        // as a key.
        row(
            "payment day not strict",
            [](PlanningConfig& c) { c.payments[0].day = QStringLiteral("2024-5-02"); }, false);

        // The end is counted from the start, so the fixture's own duration plays no part. The 31
        // days are 31 × 86,400,000 = 2,678,400,000 ms, which is more than a 32-bit int holds,
        // hence qint64.
        const auto lasting = [](qint64 ms) {
            return [ms](PlanningConfig& c) { c.activities[0].end = c.activities[0].start.addMSecs(ms); };
        };
        row("activity of exactly 31 days", lasting(2'678'400'000), true);
        row("activity one second longer", lasting(2'678'401'000), false);
        // The end must be later than the start at millisecond precision; comparing whole seconds
        // would refuse this row.
        row("activity one millisecond long", lasting(1), true);
        row("activity ending at its start", lasting(0), false);
        row("activity ending before its start", lasting(-1000), false);
        row(
            "activity without device", [](PlanningConfig& c) { c.activities[0].device.clear(); }, false);
        row(
            "activity without title", [](PlanningConfig& c) { c.activities[0].title.clear(); }, false);
        // Only an empty title is refused. The text is not trimmed before the test.
        row(
            "activity title of one space",
            [](PlanningConfig& c) { c.activities[0].title = QStringLiteral(" "); }, true);
        row(
            "two activities with one id", [](PlanningConfig& c) { c.activities.append(c.activities[0]); },
            false);
        // Ids have to be unique within their own list, not across lists.
        row(
            "activity and payment share an id",
            [](PlanningConfig& c) { c.activities[0].id = c.payments[0].id; }, true);

        // The two names are fixed but their order is free, so code must look an array up by id and
        // not by position.
        row(
            "arrays Haus first", [](PlanningConfig& c) { std::swap(c.arrays[0], c.arrays[1]); }, true);
        row(
            "three arrays",
            [](PlanningConfig& c) {
                SolarArray extra = c.arrays[0];
                extra.id = QStringLiteral("Garage");
                c.arrays.append(extra);
            },
            false);
        row(
            "one array", [](PlanningConfig& c) { c.arrays.removeLast(); }, false);
        // The fixture has Atelier first, so this leaves two arrays, both named Haus. The count is
        // right and the names still fail.
        row(
            "two arrays named Haus", [](PlanningConfig& c) { c.arrays[0].id = QStringLiteral("Haus"); },
            false);
        row(
            "array id in lower case", [](PlanningConfig& c) { c.arrays[1].id = QStringLiteral("haus"); },
            false);
        row(
            "kWp 0", [](PlanningConfig& c) { c.arrays[0].kWp = 0; }, true);
        row(
            "kWp 1000", [](PlanningConfig& c) { c.arrays[0].kWp = 1000; }, true);
        row(
            "kWp above 1000", [](PlanningConfig& c) { c.arrays[0].kWp = 1000.5; }, false);
        row(
            "kWp negative", [](PlanningConfig& c) { c.arrays[0].kWp = -0.1; }, false);
        row(
            "kWp NaN", [](PlanningConfig& c) { c.arrays[0].kWp = notANumber; }, false);
        // Zero is refused here although a kWp of 0 is accepted. Having no limit is expressed by
        // the empty optional.
        row(
            "inverter limit 0", [](PlanningConfig& c) { c.arrays[0].inverterLimitKW = 0.0; }, false);
        row(
            "inverter limit 1000", [](PlanningConfig& c) { c.arrays[0].inverterLimitKW = 1000.0; }, true);
        row(
            "inverter limit NaN", [](PlanningConfig& c) { c.arrays[1].inverterLimitKW = notANumber; }, false);
        row(
            "inverter limit infinite", [](PlanningConfig& c) { c.arrays[1].inverterLimitKW = infinity; },
            false);
        row(
            "tilt 90", [](PlanningConfig& c) { c.arrays[0].tilt = 90; }, true);
        row(
            "tilt 91", [](PlanningConfig& c) { c.arrays[0].tilt = 91; }, false);
        row(
            "tilt negative", [](PlanningConfig& c) { c.arrays[0].tilt = -1; }, false);
        // Both ends are accepted although -180 and 180 are the same direction, north.
        row(
            "azimuth -180", [](PlanningConfig& c) { c.arrays[0].azimuth = -180; }, true);
        row(
            "azimuth 180", [](PlanningConfig& c) { c.arrays[0].azimuth = 180; }, true);
        row(
            "azimuth 181", [](PlanningConfig& c) { c.arrays[0].azimuth = 181; }, false);

        row(
            "latitude 90", [](PlanningConfig& c) { c.latitude = 90; }, true);
        row(
            "latitude -90", [](PlanningConfig& c) { c.latitude = -90; }, true);
        row(
            "latitude 90.5", [](PlanningConfig& c) { c.latitude = 90.5; }, false);
        row(
            "latitude NaN", [](PlanningConfig& c) { c.latitude = notANumber; }, false);
        row(
            "longitude -180", [](PlanningConfig& c) { c.longitude = -180; }, true);
        row(
            "longitude 180.5", [](PlanningConfig& c) { c.longitude = 180.5; }, false);
        row(
            "longitude infinite", [](PlanningConfig& c) { c.longitude = -infinity; }, false);

        row(
            "reminder 23:59", [](PlanningConfig& c) { c.reminderHour = 23, c.reminderMinute = 59; }, true);
        row(
            "reminder hour 24", [](PlanningConfig& c) { c.reminderHour = 24; }, false);
        row(
            "reminder hour -1", [](PlanningConfig& c) { c.reminderHour = -1; }, false);
        row(
            "reminder minute 60", [](PlanningConfig& c) { c.reminderMinute = 60; }, false);

        // Lifts a change to one rule into a change to the whole record, applied to the fixture's
        // first rule.
        const auto rule = [](std::function<void(SurplusRule&)> change) {
            return [change](PlanningConfig& c) { change(c.surplusRules[0]); };
        };
        // The off threshold must be strictly below the on threshold; equal values are refused.
        row("rule off equal to on", rule([](SurplusRule& r) { r.offWatts = r.onWatts; }), false);
        row("rule off 0", rule([](SurplusRule& r) { r.offWatts = 0; }), true);
        row("rule off negative", rule([](SurplusRule& r) { r.offWatts = -1; }), false);
        row("rule on NaN", rule([](SurplusRule& r) { r.onWatts = notANumber; }), false);
        // An infinite on threshold is still above the off threshold, so the comparison of the two
        // would accept it. It takes a separate test for finite values to refuse it.
        row("rule on infinite", rule([](SurplusRule& r) { r.onWatts = infinity; }), false);
        row("rule stable 60", rule([](SurplusRule& r) { r.stableSeconds = 60; }), true);
        row("rule stable 3600", rule([](SurplusRule& r) { r.stableSeconds = 3600; }), true);
        row("rule stable 59", rule([](SurplusRule& r) { r.stableSeconds = 59; }), false);
        row("rule stable 3601", rule([](SurplusRule& r) { r.stableSeconds = 3601; }), false);
        row("rule longest run 1", rule([](SurplusRule& r) { r.maxMinutes = 1; }), true);
        row("rule longest run 720", rule([](SurplusRule& r) { r.maxMinutes = 720; }), true);
        row("rule longest run 0.5", rule([](SurplusRule& r) { r.maxMinutes = 0.5; }), false);
        row("rule longest run 721", rule([](SurplusRule& r) { r.maxMinutes = 721; }), false);
        // Being switched off does not exempt a rule: a longest run of 0 is below the minimum of 1
        // and is refused all the same.
        row("switched-off rule is tested too", rule([](SurplusRule& r) {
                r.enabled = false;
                r.maxMinutes = 0;
            }),
            false);
        // Unlike an activity, a rule may lack both its name and its device.
        row("rule with empty name and device", rule([](SurplusRule& r) {
                r.name.clear();
                r.device.clear();
            }),
            true);
        row(
            "two rules with one id", [](PlanningConfig& c) { c.surplusRules.append(c.surplusRules[0]); },
            false);
    }
    void validation()
    {
        QFETCH(Mutation, mutate);
        QFETCH(bool, valid);
        PlanningConfig config = fixture();
        mutate(config);
        QCOMPARE(passes(config), valid);
        if (valid) {
            const PlanningConfig before = config;
            // validated() must return the very object it was called on, not a copy. Comparing the
            // JSON from before and after then shows that it only accepts or refuses.
            QCOMPARE(&config.validated(), &config);
            QCOMPARE(config.encoded(), before.encoded()); // nothing corrected
        }
    }

    // Values are compared one by one first, because a reader and a writer with the same mistake
    // would still agree with each other in a round trip.
    void fileRoundTrips()
    {
        const PlanningConfig config = PlanningConfig::read(fixtureBytes());
        QCOMPARE(config.arrays[0].id, QStringLiteral("Atelier"));
        QCOMPARE(config.arrays[0].inverterLimitKW, 1.5);
        QCOMPARE(config.arrays[1].inverterLimitKW, std::nullopt);
        QCOMPARE(config.confirmedPlantRatings, std::nullopt);
        // The quarter second matters: a reader that kept whole seconds only would fail here.
        QCOMPARE(config.activities[0].start, utc(2024, 5, 1, 6, 0, 0, 250));
        QCOMPARE(config.activities[0].end, utc(2024, 5, 1, 8, 0, 0, 500));
        QCOMPARE(config.activities[0].title, QStringLiteral("Wäsche"));
        QCOMPARE(config.payments[0].id, QUuid::fromString(u"9b2f6c1e-8a43-4d0b-b5e7-6a1c3d2e4f50"));

        const QByteArray written = config.encoded();
        // The file is written in compact form, on a single line.
        QVERIFY(!written.contains('\n'));
        // Same keys, same values: the optional keys stay absent, the
        // instants keep their 2001 epoch and fraction, the UUIDs upper case.
        QCOMPARE(QJsonDocument::fromJson(written).object(), fixtureObject());
        QCOMPARE(PlanningConfig::read(written), config);
    }

    // QUuid ignores case once parsed and prints lower case by itself, so comparing ids would not
    // notice the wrong case. The test reads a lower-case id and looks for the upper-case text in
    // the written bytes.
    void uuidsAreWrittenUpperCase()
    {
        QJsonObject object = fixtureObject();
        at(QStringLiteral("payments/0/id"), QStringLiteral("9b2f6c1e-8a43-4d0b-b5e7-6a1c3d2e4f50"))(object);
        const PlanningConfig config = PlanningConfig::read(QJsonDocument(object).toJson());
        QVERIFY(config.encoded().contains("\"9B2F6C1E-8A43-4D0B-B5E7-6A1C3D2E4F50\""));
    }

    // These rows damage the JSON itself, and the decoder must refuse it with an AppError instead
    // of filling in a default for the damaged key.
    void unreadableFiles_data()
    {
        QTest::addColumn<JsonMutation>("mutate");
        const auto row = [](const char* name, const QString& path, const QJsonValue& value) {
            QTest::newRow(name) << at(path, value);
        };
        // Undefined makes at() remove the key. A default QJsonValue is null and keeps the key, as
        // in the row with the null note.
        const QJsonValue removed(QJsonValue::Undefined);
        row("no surplusRules", QStringLiteral("surplusRules"), removed);
        row("no version", QStringLiteral("version"), removed);
        row("no monthlyReports", QStringLiteral("monthlyReports"), removed);
        row("array without tilt", QStringLiteral("arrays/0/tilt"), removed);
        row("activity without note", QStringLiteral("activities/0/note"), removed);
        row("payment note null", QStringLiteral("payments/0/note"), QJsonValue());
        row("instant as text", QStringLiteral("activities/0/start"), QStringLiteral("2024-05-01T06:00:00Z"));
        // JSON has one number type, so the decoder must itself notice a fraction where a whole
        // number belongs, rather than cut 7.5 down to 7.
        row("fraction in an integer key", QStringLiteral("reminderHour"), 7.5);
        row("fraction in the tilt", QStringLiteral("arrays/1/tilt"), 35.5);
        // This is 2 to the power of 32. Cut to 32 bits it would become 0 and hide the error.
        row("tilt beyond int", QStringLiteral("arrays/1/tilt"), 4294967296.0);
        row("number as boolean", QStringLiteral("forecastConsent"), 1);
        row("number as text", QStringLiteral("latitude"), QStringLiteral("50.88"));
        // An optional key may be absent, but when present with the wrong type it is an error and
        // not treated as absent.
        row("inverter limit as text", QStringLiteral("arrays/0/inverterLimitKW"), QStringLiteral("1.5"));
        row("marker as text", QStringLiteral("confirmedPlantRatings"), QStringLiteral("1"));
        row("UUID that does not parse", QStringLiteral("payments/0/id"), QStringLiteral("not-a-uuid"));
        // QUuid parses the form with braces, so refusing it takes a check beyond a successful
        // parse.
        row("UUID in braces", QStringLiteral("surplusRules/0/id"),
            QStringLiteral("{C0FFEE00-1234-4ABC-8DEF-0123456789AB}"));
        row("UUID without hyphens", QStringLiteral("tariffs/0/id"),
            QStringLiteral("11111111222243338444555555555555"));
        row("array element not an object", QStringLiteral("arrays/0"), 3);
        row("tariffs not a list", QStringLiteral("tariffs"), QJsonObject());
    }
    void unreadableFiles()
    {
        QFETCH(JsonMutation, mutate);
        QJsonObject object = fixtureObject();
        mutate(object);
        QVERIFY_THROWS_EXCEPTION(AppError, PlanningConfig::decode(QJsonDocument(object).toJson()));
    }

    // The inputs fail in different ways: empty and cut-off text is not JSON, while "[]" is, but
    // has no object at the top. Cutting one byte spoils the fixture only if its last byte is the
    // closing brace; after a trailing newline, the rest would still be valid.
    void malformedFiles()
    {
        for (const QByteArray& bytes :
             {QByteArray(), QByteArray("{"), QByteArray("[]"), QByteArray("null"), fixtureBytes().chopped(1)})
            QVERIFY_THROWS_EXCEPTION(AppError, PlanningConfig::decode(bytes));
    }

    // A null marker counts as absent, whereas a null payment note makes the file unreadable.
    void unknownKeysAndNullMarkerAreIgnored()
    {
        QJsonObject object = fixtureObject();
        object.insert(QStringLiteral("legacyKey"), QStringLiteral("x"));
        object.insert(QStringLiteral("confirmedPlantRatings"), QJsonValue());
        const PlanningConfig config = PlanningConfig::read(QJsonDocument(object).toJson());
        QCOMPARE(config, fixture());
    }

    // Ratings are matched by array id, so Atelier gets the studio values although it comes first.
    // The marker is set in the same call, which makes a second call return false and change
    // nothing.
    void plantRatingsMigrateOnce()
    {
        PlanningConfig config = fixture();
        QVERIFY(config.applyConfirmedPlantRatings());
        QCOMPARE(config.confirmedPlantRatings, qint64(1));
        QCOMPARE(config.arrays[0].id, QStringLiteral("Atelier")); // order kept
        QCOMPARE(config.arrays[0].kWp, Household::studio.kWp);
        QCOMPARE(config.arrays[0].inverterLimitKW, Household::studio.inverterLimitKW);
        QCOMPARE(config.arrays[1].kWp, Household::house.kWp);
        QCOMPARE(config.arrays[1].inverterLimitKW, Household::house.inverterLimitKW);
        QCOMPARE(config.arrays[0].tilt, 20); // nothing else changes
        QVERIFY(passes(config));
        QVERIFY(config.encoded().contains("\"confirmedPlantRatings\":1"));

        const PlanningConfig migrated = config;
        config.arrays[1].kWp = 5; // the user's later correction stays
        QVERIFY(!config.applyConfirmedPlantRatings());
        QCOMPARE(config.arrays[1].kWp, 5.0);
        // With the one deliberate change undone, comparing the whole records shows that the second
        // call touched no other field either.
        config.arrays[1].kWp = migrated.arrays[1].kWp;
        QCOMPARE(config, migrated);

        // Any present marker counts; arrays of other names are left alone.
        PlanningConfig marked = fixture();
        // The value of the marker is not looked at: 0 blocks the migration just as 1 does.
        marked.confirmedPlantRatings = 0;
        QVERIFY(!marked.applyConfirmedPlantRatings());
        QCOMPARE(marked.arrays, fixture().arrays);
        PlanningConfig other;
        // A new record has Haus first, so only Atelier still matches. The call returns true all
        // the same, and Garage keeps its 0 kWp.
        other.arrays[0].id = QStringLiteral("Garage");
        QVERIFY(other.applyConfirmedPlantRatings());
        QCOMPARE(other.arrays[0].kWp, 0.0);
        QCOMPARE(other.arrays[1].kWp, Household::studio.kWp);
    }

    // The stored azimuth is 0 in the south and grows towards the west, while the compass is 0 in
    // the north and grows towards the east. Adding 180 converts it, and 360 wraps to 0: -15 gives
    // 165, and 180 gives 0.
    void compassAzimuthReads_data()
    {
        QTest::addColumn<int>("azimuth");
        QTest::addColumn<int>("compass");
        QTest::newRow("north -180") << -180 << 0;
        QTest::newRow("north 180") << 180 << 0;
        QTest::newRow("south") << 0 << 180;
        QTest::newRow("east") << -90 << 90;
        QTest::newRow("west") << 90 << 270;
        QTest::newRow("south-east") << -15 << 165;
    }
    void compassAzimuthReads()
    {
        QFETCH(int, azimuth);
        QFETCH(int, compass);
        SolarArray array;
        array.azimuth = azimuth;
        QCOMPARE(array.compassAzimuth(), compass);
    }

    // The way back wraps the compass value to one turn and subtracts 180: 540 becomes 180 and then
    // 0, and -10 becomes 350 and then 170. Exactly 360 is not wrapped to 0, so it gives 180 where
    // 0 gives -180.
    void compassAzimuthWrites_data()
    {
        QTest::addColumn<double>("compass");
        QTest::addColumn<int>("azimuth");
        QTest::newRow("165") << 165.0 << -15;
        QTest::newRow("0") << 0.0 << -180;
        QTest::newRow("360") << 360.0 << 180;
        QTest::newRow("180") << 180.0 << 0;
        QTest::newRow("90") << 90.0 << -90;
        QTest::newRow("270") << 270.0 << 90;
        QTest::newRow("540") << 540.0 << 0;
        QTest::newRow("-10") << -10.0 << 170;
        QTest::newRow("359.9 truncates") << 359.9 << 179;
        // The order of steps shows here: 0.5 - 180 is -179.5, which truncates to -179. Truncating
        // before the subtraction would give -180.
        QTest::newRow("0.5 truncates toward zero") << 0.5 << -179;
    }
    void compassAzimuthWrites()
    {
        QFETCH(double, compass);
        QFETCH(int, azimuth);
        SolarArray array;
        array.setCompassAzimuth(compass);
        QCOMPARE(array.azimuth, azimuth);
        if (compass == 165.0)
            QCOMPARE(array.compassAzimuth(), 165);
        // NaN has no direction, so the setter must leave the earlier value in place.
        array.setCompassAzimuth(notANumber);
        QCOMPARE(array.azimuth, azimuth);
    }

    void solarInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<double>("expected"); // NaN: nothing
        // Rows name the expected value first and mostly use the default bounds. The values are
        // streamed in column order, which is a different order from the parameters.
        const auto row = [](const char* text, double expected, double lower = -1000, double upper = 1000,
                            bool integer = false) {
            QTest::newRow(text) << QString::fromUtf8(text) << lower << upper << integer << expected;
        };
        // Surrounding white space is dropped, and a comma or a point serves as the decimal
        // separator.
        row(" 7,5 ", 7.5);
        row("\n4\t", 4);
        row(".5", 0.5);
        row("5.", 5);
        row("+3", 3);
        row("-2,25", -2.25);
        // Both bounds belong to the range, and a value outside it gives nothing instead of being
        // moved to the nearest bound.
        row("0", 0, 0, 10);
        row("10", 10, 0, 10);
        row("10.0001", notANumber, 0, 10);
        row("-0.5", notANumber, 0, 10);
        // Exponents, grouping and the words inf and nan are refused, although general number
        // parsers may take some of them.
        row("1e3", notANumber);
        row("1.000,5", notANumber);
        row("1 000", notANumber);
        row("", notANumber);
        row("   ", notANumber);
        row("abc", notANumber);
        row(".", notANumber);
        row(",", notANumber);
        row("+", notANumber);
        row("0x10", notANumber);
        row("−3", notANumber); // U+2212, not an ASCII minus
        row("٣", notANumber);  // an Arabic-Indic digit
        row("inf", notANumber);
        row("nan", notANumber);
        row("35", 35, 0, 90, true);
        // The integer flag is about the value, not the spelling: 35.0 is whole and accepted, 35.5
        // is not.
        row("35.0", 35, 0, 90, true);
        row("35,", 35, 0, 90, true);
        row("35.5", notANumber, 0, 90, true);
        row("-0", 0, -90, 90, true);
    }
    void solarInput()
    {
        QFETCH(QString, text);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(bool, integer);
        QFETCH(double, expected);
        const std::optional<double> value = SolarInput::number(text, {lower, upper}, integer);
        // The table writes "nothing" as NaN, which must be turned into an empty optional before
        // comparing.
        if (std::isnan(expected))
            QCOMPARE(value, std::nullopt);
        else
            QCOMPARE(value, expected);
    }

    void solarInputRefusesOverflow()
    {
        // A 1 with 400 zeros exceeds the largest double, about 1.8e308. The bounds span the whole
        // finite range, so no narrower limit can be the cause of the refusal.
        const QString huge = QStringLiteral("1") + QString(400, QLatin1Char('0'));
        const double top = std::numeric_limits<double>::max();
        QCOMPARE(SolarInput::number(huge, {-top, top}, false), std::nullopt);
    }

    // The format has two decimals, a decimal comma and points between thousands. Rounding may
    // carry into the whole part, as 0.996 becoming 1,00 shows.
    void numberText_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << std::optional<double>() << QStringLiteral("—");
        QTest::newRow("zero") << std::optional<double>(0.0) << QStringLiteral("0,00");
        QTest::newRow("minus three and a half") << std::optional<double>(-3.5) << QStringLiteral("-3,50");
        QTest::newRow("thousands") << std::optional<double>(1234.5) << QStringLiteral("1.234,50");
        QTest::newRow("millions") << std::optional<double>(-1234567.891) << QStringLiteral("-1.234.567,89");
        QTest::newRow("rounds") << std::optional<double>(0.996) << QStringLiteral("1,00");
    }
    void numberText()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, text);
        QCOMPARE(PlanningText::n(value), text);
        // The machine's locale does not reach the planning pages.
        const QLocale before;
        // The default locale is shared by the whole process, so it is changed only for this one
        // call.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString underEnglish = PlanningText::n(value);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the English locale to the tests that follow.
        QLocale::setDefault(before);
        QCOMPARE(underEnglish, text);
    }
};

ENLUMO_TEST(PlanningConfigTest)
#include "tst_PlanningConfig.moc"
