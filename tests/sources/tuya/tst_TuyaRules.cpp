/*
 * Checks the socket rules as plain functions of their input: no network, store or file takes part,
 * and fixed times are passed in instead of reading the clock. Small builders make the JSON a rule
 * receives; table rows keep it as bytes, and the test function parses it again. A _data function
 * fills the rows for the test of the same name, which Qt Test runs once per row. Refusals are
 * compared by exception type and exact German text, so rewording a message in the rules breaks
 * rows here.
 */
#include "core/DataError.h"
#include "core/JsonError.h"
#include "sources/tapo/TapoError.h"
#include "sources/tuya/TuyaRules.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

namespace {

// moc misreads quotes inside raw strings, so schemas are built, not written.
QJsonObject schemaObject(const char* code, const char* type, const QJsonValue& values)
{
    // values is a QJsonValue so that a row can pass the usual JSON text or a real object, as
    // "values an object" does. A null code leaves the key out; the schemas for scaled() are built
    // that way.
    QJsonObject object{{"type", type}, {"values", values}};
    if (code)
        object.insert("code", code);
    return object;
}

// The values go in as JSON text inside a string, not as a nested object: {{"scale", 1}} becomes
// "values":"{\"scale\":1}". A rule must parse a second time to reach unit, scale and bounds.
QJsonObject integer(const char* code, const QJsonObject& values)
{
    return schemaObject(code, "Integer",
                        QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
}

QByteArray bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Parse errors stay silent: malformed text gives an empty object, so a typing mistake in a literal
// shows up as a refusal by the rule.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonArray array(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// QJsonDocument wants an array or object at the top, so a bare value is wrapped and taken out
// again: 2305 is parsed as [2305].
QJsonValue raw(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Readings arrive as integers and this schema gives them meaning: cur_power 1234 at scale 1 is
// 123.4 W, cur_voltage 2305 at scale 1 is 230.5 V, and cur_current 1500 at scale 0 is 1500 mA,
// which decode returns as 1.5 A.
const QJsonObject socketSpecification{
    {"category", "cz"},
    {"status",
     QJsonArray{integer("cur_power", {{"unit", "W"}, {"min", 0}, {"max", 99999}, {"scale", 1}}),
                integer("cur_voltage", {{"unit", "V"}, {"min", 0}, {"max", 5000}, {"scale", 1}}),
                integer("cur_current", {{"unit", "mA"}, {"min", 0}, {"max", 30000}, {"scale", 0}})}}};

const QDateTime moment(QDate(2025, 3, 1), QTime(9, 15), Qt::UTC);

// The meter expected from a successful read at moment. An empty optional means that the socket
// reported no such value, which is not the same as 0.
TuyaMeter reading(std::optional<double> watts, std::optional<double> volts, std::optional<double> amps)
{
    return TuyaMeter{QStringLiteral("abc123"), QStringLiteral("Küche"), watts, volts, amps, moment, true,
                     TuyaMeter::cloudStatus};
}

} // namespace

// The pure rules of the sockets: the id rule, the data-point scaling, the
// decode of a read and of statistics, freshness, the JSON forms, the CSV and
// the signature.
class TuyaRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void validID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("64 letters") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("65 letters") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("mixed") << QStringLiteral("bf0A9zZ1") << true;
        // One wrong character each. "äbcd" shows that letters outside ASCII are refused; "abcd\n"
        // is here because a regular expression ending in $ also matches before a final line break.
        for (const char* refused : {"ab-cd", "ab_cd", "ab cd", "abcd ", " abcd", "ab.cd", "äbcd", "abcd\n"})
            QTest::newRow(refused) << QString::fromUtf8(refused) << false;
    }
    void validID()
    {
        QFETCH(QString, text);
        QTEST(TuyaRules::validID(text), "valid");
    }

    void scaled_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("expected"); // -1: no value
        // The bounds apply to the raw number, before scaling: 10 passes the minimum of 10 and
        // comes out as 1.0. Values outside, 9 and 3001, give no value instead of being clamped.
        const QByteArray volts =
            bytes(integer(nullptr, {{"unit", "V"}, {"scale", 1}, {"min", 10}, {"max", 3000}}));
        // Has no min or max, so its passing rows show that bounds are optional. The scale is a
        // QJsonValue to let rows pass 1.5 or the text "1" as well.
        const auto plain = [](const char* unit, const QJsonValue& scale) {
            return bytes(integer(nullptr, {{"unit", unit}, {"scale", scale}}));
        };
        QTest::newRow("voltage") << QByteArray("2305") << volts << "V" << 230.5;
        QTest::newRow("power") << QByteArray("1234") << plain("W", 1) << "W" << 123.4;
        QTest::newRow("minimum passes") << QByteArray("10") << volts << "V" << 1.0;
        QTest::newRow("maximum passes") << QByteArray("3000") << volts << "V" << 300.0;
        QTest::newRow("below minimum") << QByteArray("9") << volts << "V" << -1.0;
        QTest::newRow("above maximum") << QByteArray("3001") << volts << "V" << -1.0;
        QTest::newRow("other type") << QByteArray("2305")
                                    << bytes(schemaObject(nullptr, "Value", QString::fromUtf8(plain("V", 1))))
                                    << "V" << -1.0;
        // The raw value has to be a JSON number: true does not count as 1, and the quoted 2305 in
        // the next row is not converted.
        QTest::newRow("boolean") << QByteArray("true") << plain("V", 0) << "V" << -1.0;
        QTest::newRow("text raw") << QByteArray("\"2305\"") << volts << "V" << -1.0;
        // This schema sets no minimum, so the sign alone is the reason for the refusal.
        QTest::newRow("negative") << QByteArray("-5") << plain("V", 0) << "V" << -1.0;
        QTest::newRow("unit case") << QByteArray("2305") << volts << "v" << -1.0;
        // The largest scale accepted: 1000000000 divided by 10^9 is 1.0. Scale 10 is refused, not
        // cut down to 9.
        QTest::newRow("scale 9") << QByteArray("1000000000") << plain("W", 9) << "W" << 1.0;
        QTest::newRow("scale 10") << QByteArray("2305") << plain("V", 10) << "V" << -1.0;
        QTest::newRow("scale fraction") << QByteArray("2305") << plain("V", 1.5) << "V" << -1.0;
        QTest::newRow("scale text") << QByteArray("2305") << plain("V", "1") << "V" << -1.0;
        // values must be a string that holds JSON. Broken text gives no value, and neither does
        // the real object in the next row, although its contents would fit.
        QTest::newRow("values not JSON")
            << QByteArray("2305") << bytes(schemaObject(nullptr, "Integer", "{unit:V")) << "V" << -1.0;
        QTest::newRow("values an object")
            << QByteArray("2305")
            << bytes(schemaObject(nullptr, "Integer", QJsonObject{{"unit", "V"}, {"scale", 1}})) << "V"
            << -1.0;
        QTest::newRow("no raw value") << QByteArray("null") << volts << "V" << -1.0;
    }
    void scaled()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, schema);
        QFETCH(QString, unit);
        QFETCH(double, expected);
        const std::optional<double> result =
            TuyaRules::scaled(raw(value.constData()), object(schema.constData()), unit);
        // Negative readings are refused, so no real result lies below zero and -1 is free to mean
        // no value.
        if (expected < 0) {
            QVERIFY(!result);
        } else {
            // QVERIFY leaves the function when it fails, so an empty optional is not dereferenced
            // below.
            QVERIFY(result);
            QCOMPARE(*result, expected);
        }
    }

    void decodeReadsTheSocket()
    {
        // cur_power comes twice and the first entry counts: 1234 gives 123.4 W and the later 1 is
        // ignored. Name and online flag come from the info object, the scaling from the
        // specification.
        const TuyaMeter meter = TuyaRules::decode(
            QStringLiteral("abc123"), object(R"({"id":"abc123","name":"Küche","online":true})"),
            socketSpecification,
            array(R"([{"code":"cur_power","value":1234},{"code":"cur_power","value":1},)"
                  R"({"code":"cur_voltage","value":2305},{"code":"cur_current","value":1500}])"),
            moment);
        QCOMPARE(meter, reading(123.4, 230.5, 1.5));
    }

    // t1 means that id, info, category or the form of the schema list does not fit; t2 means that
    // the socket is of an accepted category, here cz or pc, but its schema lists no cur_power.
    void decodeRefusals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("deviceModel");
        QTest::addColumn<QString>("message");
        const QString t1 = QStringLiteral("Kein bestätigtes Tuya-Messsteckdosenmodell.");
        const QString t2 = QStringLiteral("Steckdose besitzt keine bestätigte Leistungsmessung.");
        const QByteArray info = R"({"id":"abc123"})";
        // The info repeats the same bad id, so a comparison of the two ids would pass and the id
        // rule itself has to refuse.
        QTest::newRow("invalid id") << "abc-123" << QByteArray(R"({"id":"abc-123"})")
                                    << bytes(socketSpecification) << t1;
        QTest::newRow("empty info") << "abc123" << QByteArray("{}") << bytes(socketSpecification) << t1;
        QTest::newRow("other id") << "abc123" << QByteArray(R"({"id":"ABC123"})")
                                  << bytes(socketSpecification) << t1;
        // The schema does list cur_power, so the category alone decides, here and in the next row.
        QTest::newRow("category") << "abc123" << info
                                  << QByteArray(R"({"category":"dj","status":[{"code":"cur_power"}]})") << t1;
        QTest::newRow("no category") << "abc123" << info << QByteArray(R"({"status":[{"code":"cur_power"}]})")
                                     << t1;
        QTest::newRow("schema not objects")
            << "abc123" << info << QByteArray(R"({"category":"pc","status":[1]})") << t1;
        QTest::newRow("empty schema")
            << "abc123" << info << QByteArray(R"({"category":"pc","status":[]})") << t2;
        QTest::newRow("voltage only")
            << "abc123" << info << QByteArray(R"({"category":"cz","status":[{"code":"cur_voltage"}]})") << t2;
    }
    void decodeRefusals()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, deviceModel);
        QFETCH(QString, message);
        try {
            // The readings are an empty array, so a refusal must come from the id, the info or the
            // specification. An exception of another type is not caught here.
            TuyaRules::decode(id, object(info.constData()), object(deviceModel.constData()), {}, moment);
            QFAIL("decoded");
        } catch (const TapoError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void decodeLeavesMissingPointsEmpty()
    {
        // Only the voltage is reported although the specification lists three points, so watts and
        // amps stay empty instead of becoming 0. online is the number 1, not a JSON true, and
        // counts as offline. An info without a name gets the fixed one.
        const TuyaMeter meter =
            TuyaRules::decode(QStringLiteral("abc123"), object(R"({"id":"abc123","online":1})"),
                              socketSpecification, array(R"([{"code":"cur_voltage","value":2305}])"), moment);
        QCOMPARE(meter.name, QStringLiteral("Tuya-Steckdose"));
        QVERIFY(!meter.watts);
        QCOMPARE(meter.volts, 230.5);
        QVERIFY(!meter.amps);
        QVERIFY(!meter.online);
    }

    // s1 refuses the kind, the period or the outer form, s2 a key or value of the wrong form, s3 a
    // well-formed key that is no real date. In the year 2024 the key 202312 gives s2 because it
    // does not begin with the period, while 202413 does begin with it and gives s3.
    void statistics_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message"); // empty: decodes
        const QString s1 = QStringLiteral("Ungültige Tuya-Statistik.");
        const QString s2 = QStringLiteral("Ungültiger Tuya-Statistikwert.");
        const QString s3 = QStringLiteral("Ungültiges Tuya-Statistikdatum.");
        QTest::newRow("months") << "months"
                                << "2024" << QByteArray(R"({"months":{"202401":"1.5","202402":"0"}})")
                                << QString();
        QTest::newRow("days") << "days"
                              << "202402" << QByteArray(R"({"days":{"20240229":"0.25"}})") << QString();
        QTest::newRow("empty months") << "months"
                                      << "2024" << QByteArray(R"({"months":{}})") << QString();
        QTest::newRow("other kind") << "weeks"
                                    << "2024" << QByteArray(R"({"weeks":{}})") << s1;
        QTest::newRow("short days period") << "days"
                                           << "2024" << QByteArray(R"({"days":{}})") << s1;
        QTest::newRow("letters in period") << "months"
                                           << "20a4" << QByteArray(R"({"months":{}})") << s1;
        QTest::newRow("member missing") << "months"
                                        << "2024" << QByteArray(R"({"days":{}})") << s1;
        QTest::newRow("array at top") << "months"
                                      << "2024" << QByteArray(R"([{"months":{}}])") << s1;
        QTest::newRow("year before") << "months"
                                     << "2024" << QByteArray(R"({"months":{"202312":"1"}})") << s2;
        QTest::newRow("decimal comma") << "months"
                                       << "2024" << QByteArray(R"({"months":{"202401":"1,5"}})") << s2;
        QTest::newRow("negative") << "months"
                                  << "2024" << QByteArray(R"({"months":{"202401":"-1.5"}})") << s2;
        // Values must be JSON strings: the number 1.5 is refused where the text "1.5" passes.
        QTest::newRow("number") << "months"
                                << "2024" << QByteArray(R"({"months":{"202401":1.5}})") << s2;
        QTest::newRow("blank around") << "months"
                                      << "2024" << QByteArray(R"({"months":{"202401":" 1.5"}})") << s2;
        QTest::newRow("not finite") << "months"
                                    << "2024" << QByteArray(R"({"months":{"202401":"inf"}})") << s2;
        // 2024021 begins with the period but has seven digits, one short of a day.
        QTest::newRow("day key length") << "days"
                                        << "202402" << QByteArray(R"({"days":{"2024021":"1"}})") << s2;
        QTest::newRow("30 February") << "days"
                                     << "202402" << QByteArray(R"({"days":{"20240230":"1"}})") << s3;
        QTest::newRow("29 February 2023") << "days"
                                          << "202302" << QByteArray(R"({"days":{"20230229":"1"}})") << s3;
        QTest::newRow("month 13") << "months"
                                  << "2024" << QByteArray(R"({"months":{"202413":"1"}})") << s3;
    }
    void statistics()
    {
        QFETCH(QString, kind);
        QFETCH(QString, period);
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        try {
            const TuyaStatistics record =
                TuyaStatistics::decode(json, QStringLiteral("abc123"), period, kind, moment);
            QVERIFY2(message.isEmpty(), "decoded");
            // Device, kind and period joined by colons, such as abc123:months:2024.
            QCOMPARE(record.id(), QStringLiteral("abc123:") + kind + QLatin1Char(':') + period);
            QCOMPARE(record.received, moment);
            // Counts the entries in the text: one colon follows the kind and one follows each key.
            // The "months" row has three colons, so two values. A new row must not have a colon
            // inside a key or value.
            QCOMPARE(record.values.size(), json.count(':') - 1);
        } catch (const TapoError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void statisticsValuesKeepTheCloudKeys()
    {
        const TuyaStatistics record = TuyaStatistics::decode(
            R"({"months":{"202401":"12.5","202402":"0.125"}})", QStringLiteral("abc123"),
            QStringLiteral("2024"), QStringLiteral("months"), moment);
        QCOMPARE(record.values, (QMap<QString, double>{{"202401", 12.5}, {"202402", 0.125}}));
        // Text that is not JSON raises JsonError, not the TapoError of the refusals above, so a
        // caller has to be ready for both.
        QVERIFY_THROWS_EXCEPTION(JsonError,
                                 TuyaStatistics::decode("{months", QStringLiteral("abc123"),
                                                        QStringLiteral("2024"), QStringLiteral("months")));
    }

    // The age is the time asked about minus the time received. Both limits are inclusive: 660 s
    // old still passes, and so does a reading 5 s ahead of the clock.
    void fresh_data()
    {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("fresh");
        const QString ok = TuyaMeter::cloudStatus;
        QTest::newRow("660 s") << 660 << true << ok << true;
        QTest::newRow("661 s") << 661 << true << ok << false;
        QTest::newRow("5 s ahead") << -5 << true << ok << true;
        QTest::newRow("6 s ahead") << -6 << true << ok << false;
        // Age 0 and online, yet not fresh: the status must also be that of a successful cloud
        // read.
        QTest::newRow("loaded") << 0 << true << QStringLiteral("Lokaler Datenstand") << false;
        QTest::newRow("offline") << 0 << false << ok << false;
    }
    void fresh()
    {
        QFETCH(int, ageSeconds);
        QFETCH(bool, online);
        QFETCH(QString, status);
        TuyaMeter meter = reading(1, 2, 3);
        meter.online = online;
        meter.status = status;
        QTEST(meter.fresh(moment.addSecs(ageSeconds)), "fresh");
    }

    void jsonForms()
    {
        const TuyaMeter meter = reading(123.4, std::nullopt, 0.5);
        const QJsonObject json = meter.toJson();
        // The empty volts leaves its key out instead of writing null. QJsonObject sorts its keys,
        // hence the alphabetical list.
        QCOMPARE(json.keys(), (QStringList{"amps", "id", "name", "online", "received", "status", "watts"}));
        // Times are stored as seconds since 1 January 2001 UTC: 8825 days make 762480000, and
        // 09:15 adds 33300.
        QCOMPARE(json.value("received").toDouble(), 762513300.0);
        QCOMPARE(TuyaMeter::fromJson(json), meter);
        QJsonObject missing = json;
        missing.remove("online");
        QVERIFY_THROWS_EXCEPTION(DataError, TuyaMeter::fromJson(missing));

        const TuyaStatistics record{"abc123", "2024", "months", {{"202401", 1.5}}, moment};
        QCOMPARE(TuyaStatistics::fromJson(record.toJson()), record);
        QJsonObject noValues = record.toJson();
        noValues.remove("values");
        QVERIFY_THROWS_EXCEPTION(DataError, TuyaStatistics::fromJson(noValues));

        // The blanks and the quote must survive, so nothing may be trimmed on the way. The form
        // below has no secret and is refused, not read as an empty one.
        const TuyaCredentials credentials{" id ", "s\"e"};
        QCOMPARE(TuyaCredentials::fromJson(credentials.toJson()), credentials);
        QVERIFY_THROWS_EXCEPTION(DataError, TuyaCredentials::fromJson(QJsonObject{{"clientID", "x"}}));
    }

    void csv()
    {
        // With no meters the header keeps its line break; with meters the last row ends without
        // one.
        QCOMPARE(TuyaRules::csv({}), QStringLiteral("Gerät;ID;W;V;A;Cloud-Abruf;Online;Status\n"));
        TuyaMeter quoted = reading(123.4, std::nullopt, 1234.5);
        quoted.name = QStringLiteral("Der \"Kühlschrank\"");
        TuyaMeter offline = reading(std::nullopt, 230, std::nullopt);
        offline.online = false;
        // The 999 ms are cut off, not rounded up: the row still shows 09:15:00Z.
        offline.received = moment.addMSecs(999);
        QCOMPARE(
            TuyaRules::csv({quoted, offline}),
            QStringLiteral(
                "Gerät;ID;W;V;A;Cloud-Abruf;Online;Status\n"
                "\"Der \"\"Kühlschrank\"\"\";\"abc123\";123,400;;1234,500;2025-03-01T09:15:00Z;true;"
                "\"Cloud-Abruf erfolgreich\"\n"
                "\"Küche\";\"abc123\";;230,000;;2025-03-01T09:15:00Z;false;\"Cloud-Abruf erfolgreich\""));
    }

    void signature()
    {
        // Fixed results pin the whole computation: another order of the parts or lower-case digits
        // would give a different text. The second call has no token, as a request that fetches one
        // cannot have it yet.
        QCOMPARE(TuyaRules::signature("abc123", "geheim", "tok", "1700000000000", "/v1.0/devices/xyz/status"),
                 QStringLiteral("3BD63CF354E04F276121423850EAA80646EA66DC1380CE22341D3F2E805A6826"));
        QCOMPARE(
            TuyaRules::signature("abc123", "geheim", QString(), "1700000000000", "/v1.0/token?grant_type=1"),
            QStringLiteral("0A220D7AC6345B9D3758EDC6BADE450245F35920AE5452592D09B4AE54E64200"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included below, after the
// class.
ENLUMO_TEST(TuyaRulesTest)
#include "tst_TuyaRules.moc"
