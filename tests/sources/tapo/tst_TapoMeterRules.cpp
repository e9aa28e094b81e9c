/*
 * Checks the plug rules without a network: JSON answers, addresses, meters and byte strings go in,
 * and the resulting values or exact error texts are compared. Answers bundles the replies that
 * TapoMeterRules::decode takes together, so a case changes one of them and looks at the outcome
 * through decode or failure. The function meter() supplies a filled TapoMeter for the freshness,
 * JSON and CSV cases. Where a function ends in _data, Qt Test runs it first and then calls the
 * function of the same name once per row. The protocol cases near the end build handshake and
 * answer bodies with TapoKlap's own hash and crypt, then read them back.
 */
#include "core/DataError.h"
#include "sources/tapo/TapoError.h"
#include "sources/tapo/TapoKlap.h"
#include "sources/tapo/TapoMeterRules.h"
#include "sources/tapo/TapoReadMethod.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Error texts are compared word for word, so a new wording in the rules has to be repeated here.
// Host, family and component version share this one text.
const QString unsupported = QStringLiteral("Kein unterstütztes Tapo-Gerät mit bestätigter Energiemessung.");
const QString noValue = QStringLiteral("Gerät meldet Energiemessung, liefert aber keinen lesbaren Messwert.");
// The 250 ms are deliberate input: the JSON form has to keep them as a fraction, while the CSV
// cuts them off.
const QDateTime moment(QDate(2026, 3, 1), QTime(9, 5, 0, 250), Qt::UTC);

QJsonObject fixture(const QString& method)
{
    return QJsonDocument::fromJson(TestSupport::fixture(QStringLiteral("support/fixtures/tapo/") + method +
                                                        QStringLiteral(".json")))
        .object();
}

// Text that does not parse gives an empty object rather than an error, so a typo in a case's
// literal shows up as missing fields.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds the smallest component answer that can pass: one energy_monitoring entry. With version 0
// the entry is still found, yet decode refuses the device.
QJsonObject components(int version)
{
    return QJsonObject{{QStringLiteral("component_list"),
                        QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("energy_monitoring")},
                                               {QStringLiteral("ver_code"), version}}}}};
}

// The answers of a P110 as the fixtures hold them, changed where a case needs.
struct Answers
{
    QJsonObject info = fixture(QStringLiteral("get_device_info"));
    QJsonObject parts = components(1);
    QJsonObject energy = fixture(QStringLiteral("get_energy_usage"));
    // This and the next object stay empty unless a case fills them, so by default the watts can
    // only come from the energy answer.
    QJsonObject power;
    QJsonObject emeter;

    // Passes the fixed moment as the time of receipt. The method is const, so a case may decode,
    // change a field and decode again.
    TapoMeter decode(const QString& host = QStringLiteral("192.168.1.20")) const
    {
        return TapoMeterRules::decode(host, info, parts, energy, power, emeter, moment);
    }
    // Turns the outcome into text: the message of a TapoError, or an empty string when decoding
    // succeeds. It uses the default host, so a case about the address has to call decode itself.
    QString failure() const
    {
        try {
            decode();
        } catch (const TapoError& error) {
            return error.message();
        }
        return {};
    }
};

// Takes raw bytes rather than a QString so that a case can also encode bytes that are not valid
// UTF-8.
QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Sets every optional, so that a case can reset the ones it wants absent. The quotation marks in
// the name exercise the CSV quoting, and 1234.5 W shows that thousands get no separator there.
TapoMeter meter()
{
    TapoMeter value;
    value.id = QStringLiteral("8022");
    value.host = QStringLiteral("192.168.1.20");
    value.name = QStringLiteral("Wasch\"küche\"");
    value.model = QStringLiteral("P110");
    value.watts = 1234.5;
    value.todayKWh = 1.5;
    value.monthKWh = 42;
    value.received = moment;
    value.deviceTime = QStringLiteral("2026-03-01 10:05:00");
    value.isOn = true;
    value.status = QStringLiteral("Aktuell");
    return value;
}

} // namespace

// The pure rules: the address rule, the family and component tests, the
// decoding of answers, freshness, the JSON form and the CSV, and the digests
// and cipher of the protocol.
class TapoMeterRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void localAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("local");
        for (const char* local : {"192.168.0.1", "10.255.255.255", "172.16.0.0", "172.31.255.255",
                                  "169.254.1.1", "10.0.0.1", "192.168.1.255", "10.0.0.0"})
            QTest::newRow(local) << local << true;
        for (const char* refused :
             {"172.15.0.1",   "172.32.0.1",   "192.169.0.1",  "169.253.0.1",   "127.0.0.1",
              "8.8.8.8",      "192.168.1.01", "192.168.1",    "192.168.1.1.1", "192.168.1.256",
              "192.168.1.+1", "192.168.1.-1", "192.168.1.1 ", " 192.168.1.1",  "0.0.0.0",
              "10.00.0.1",    "010.0.0.1",    "10..0.1",      "10.0.0.",       "",
              "fritz.box",    "192.168.1.١"})
            QTest::newRow(refused) << refused << false;
    }
    void localAddresses()
    {
        QFETCH(QString, text);
        QTEST(TapoMeterRules::isLocalIPv4(text), "local");
    }

    void familiesAreComparedInUpperCase()
    {
        QVERIFY(TapoMeterRules::allowedFamily(QStringLiteral("SMART.TAPOPLUG")));
        QVERIFY(TapoMeterRules::allowedFamily(QStringLiteral("smart.tapoplug")));
        QVERIFY(TapoMeterRules::allowedFamily(QStringLiteral("Smart.TapoSwitch")));
        QVERIFY(!TapoMeterRules::allowedFamily(QStringLiteral("SMART.IPCAMERA")));
        // The TAPO part of the name is not enough; a family that is not on the list is refused,
        // and so is an empty type.
        QVERIFY(!TapoMeterRules::allowedFamily(QStringLiteral("SMART.TAPOBULB")));
        QVERIFY(!TapoMeterRules::allowedFamily(QString()));
    }

    void energyVersion_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("version"); // -1: none
        QTest::newRow("fixture") << QByteArray(QJsonDocument(fixture("component_nego")).toJson()) << 1;
        // The search stops at the first energy_monitoring entry, so 2 is returned although a later
        // entry says 1.
        QTest::newRow("first match counts")
            << QByteArray(R"({"component_list":[{"id":"energy_monitoring","ver_code":2},)"
                          R"({"id":"energy_monitoring","ver_code":1}]})")
            << 2;
        QTest::newRow("elements without a text id are skipped")
            << QByteArray(
                   R"({"component_list":[{"id":1},{"ver_code":3},{"id":"energy_monitoring","ver_code":3}]})")
            << 3;
        // The first match decides even when its version is unusable: the text "2" gives no
        // version, and the valid number 2 behind it is not tried.
        QTest::newRow("first match without integral version")
            << QByteArray(R"({"component_list":[{"id":"energy_monitoring","ver_code":"2"},)"
                          R"({"id":"energy_monitoring","ver_code":2}]})")
            << -1;
        QTest::newRow("fraction") << QByteArray(
                                         R"({"component_list":[{"id":"energy_monitoring","ver_code":1.5}]})")
                                  << -1;
        QTest::newRow("other case") << QByteArray(
                                           R"({"component_list":[{"id":"Energy_Monitoring","ver_code":1}]})")
                                    << -1;
        // A single element that is no object voids the whole list, even after a valid match. That
        // is stricter than the treatment of objects without a text id, which are passed over.
        QTest::newRow("an element that is no object")
            << QByteArray(R"({"component_list":[{"id":"energy_monitoring","ver_code":1},7]})") << -1;
        QTest::newRow("no list") << QByteArray(R"({"component_list":{}})") << -1;
        // Zero is reported as found. Refusing it is left to decode, as checksComeInTheirOrder
        // shows.
        QTest::newRow("zero") << QByteArray(R"({"component_list":[{"id":"energy_monitoring","ver_code":0}]})")
                              << 0;
    }
    void energyVersion()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, version);
        const std::optional<int> found =
            TapoMeterRules::energyVersion(QJsonDocument::fromJson(json).object());
        // Both comparisons are needed: value_or alone could not tell a missing version from a
        // returned -1.
        QCOMPARE(found.value_or(-1), version);
        QCOMPARE(found.has_value(), version != -1);
    }

    void decodesThePlugsAnswers()
    {
        const TapoMeter decoded = Answers().decode();
        QCOMPARE(decoded.id, QString::fromLatin1("80221A2F3C5D6E7F8091A2B3C4D5E6F708192A3B"));
        QCOMPARE(decoded.host, QStringLiteral("192.168.1.20"));
        QCOMPARE(decoded.name, QStringLiteral("Waschmaschine"));
        QCOMPARE(decoded.model, QStringLiteral("P110"));
        QCOMPARE(decoded.watts, 12.345);
        QCOMPARE(decoded.todayKWh, 1.5);
        QCOMPARE(decoded.monthKWh, 42.0);
        QCOMPARE(decoded.received, moment);
        QCOMPARE(decoded.deviceTime, QStringLiteral("2026-03-01 10:05:00"));
        QCOMPARE(decoded.isOn, true);
        QCOMPARE(decoded.status, QStringLiteral("Aktuell"));
    }

    void powerComesFromTheFirstUsableAnswer()
    {
        Answers a;
        // All three sources are ranked here. The meter answer comes first and counts in
        // milliwatts: 12345 / 1000 = 12.345 W, although the energy answer offers 99000.
        a.emeter = object(R"({"power_mw":12345})");
        a.energy.insert(QStringLiteral("current_power"), 99000);
        QCOMPARE(a.decode().watts, 12.345);
        // A negative power is unusable and does not end the search, so the energy answer is next:
        // 99000 / 1000 = 99 W.
        a.emeter = object(R"({"power_mw":-5})");
        QCOMPARE(a.decode().watts, 99.0);
        a.energy.remove(QStringLiteral("current_power"));
        // The same key current_power has another unit in this answer: 12.3 is already in watts and
        // is not divided.
        a.power = object(R"({"current_power":12.3})");
        QCOMPARE(a.decode().watts, 12.3);
        // A number written as text does not count. Decoding still succeeds without watts because
        // the energy fixture holds usable counters.
        a.power = object(R"({"current_power":"12"})");
        QCOMPARE(a.decode().watts, std::nullopt);
        // Zero is a reading, not its absence.
        a.power = object(R"({"current_power":0})");
        QCOMPARE(a.decode().watts, 0.0);
    }

    void countersAreUsableNumbersOnly_data()
    {
        QTest::addColumn<QByteArray>("energy");
        QTest::addColumn<double>("today"); // -1: absent
        QTest::addColumn<double>("month");
        QTest::newRow("Wh to kWh") << QByteArray(R"({"today_energy":1500,"month_energy":42000})") << 1.5
                                   << 42.0;
        QTest::newRow("zero") << QByteArray(R"({"today_energy":0,"month_energy":0})") << 0.0 << 0.0;
        // Unusable counters become absent instead of failing the whole reading. The boolean true
        // must not slip through as 1.
        QTest::newRow("negative, boolean")
            << QByteArray(R"({"today_energy":-1,"month_energy":true})") << -1.0 << -1.0;
        QTest::newRow("text, null") << QByteArray(R"({"today_energy":"1500","month_energy":null})") << -1.0
                                    << -1.0;
    }
    void countersAreUsableNumbersOnly()
    {
        QFETCH(QByteArray, energy);
        QFETCH(double, today);
        QFETCH(double, month);
        Answers a;
        a.energy = QJsonDocument::fromJson(energy).object();
        // Gives decode a power reading to hold on to; without it, the rows with two absent
        // counters would end in the error for no readable value.
        a.power = object(R"({"current_power":5})");
        const TapoMeter decoded = a.decode();
        QCOMPARE(decoded.todayKWh, today < 0 ? std::nullopt : std::optional(today));
        QCOMPARE(decoded.monthKWh, month < 0 ? std::nullopt : std::optional(month));
        // The device time is taken from the energy answer, and the rows replace that answer with
        // one that holds counters alone.
        QCOMPARE(decoded.deviceTime, std::nullopt);
    }

    void checksComeInTheirOrder()
    {
        Answers a;
        QCOMPARE(a.failure(), QString());
        // Answers::failure cannot pass another host, so this calls decode with a public address
        // and collects the message on the spot.
        QCOMPARE(
            [&] {
                try {
                    a.decode(QStringLiteral("8.8.8.8"));
                } catch (const TapoError& error) {
                    return error.message();
                }
                return QString();
            }(),
            unsupported);

        Answers camera;
        camera.info.insert(QStringLiteral("type"), QStringLiteral("SMART.IPCAMERA"));
        QCOMPARE(camera.failure(), unsupported);
        Answers noType;
        noType.info.remove(QStringLiteral("type"));
        QCOMPARE(noType.failure(), unsupported);
        // Proves that decode, too, compares the family without regard to case.
        Answers lowerCase;
        lowerCase.info.insert(QStringLiteral("type"), QStringLiteral("smart.tapoplug"));
        QCOMPARE(lowerCase.failure(), QString());
        Answers versionZero;
        versionZero.parts = components(0);
        QCOMPARE(versionZero.failure(), unsupported);

        // Values are checked before the id.
        Answers nothing;
        // Two faults at once reveal the order: with neither a value nor an id, the message is the
        // one about the value.
        nothing.info.remove(QStringLiteral("device_id"));
        nothing.energy = QJsonObject();
        QCOMPARE(nothing.failure(), noValue);
        Answers noId;
        noId.info.remove(QStringLiteral("device_id"));
        QCOMPARE(noId.failure(), QStringLiteral("Stabile Geräte-ID fehlt."));
        // An empty id and a number count as missing, just like an absent key. The id must be a
        // text with content, since it is what identifies the device.
        noId.info.insert(QStringLiteral("device_id"), QString());
        QCOMPARE(noId.failure(), QStringLiteral("Stabile Geräte-ID fehlt."));
        noId.info.insert(QStringLiteral("device_id"), 42);
        QCOMPARE(noId.failure(), QStringLiteral("Stabile Geräte-ID fehlt."));
    }

    void countersWithoutPowerStillRead()
    {
        Answers a;
        // One usable counter is enough for a reading; power is not required.
        a.energy.remove(QStringLiteral("current_power"));
        const TapoMeter decoded = a.decode();
        QCOMPARE(decoded.watts, std::nullopt);
        QCOMPARE(decoded.todayKWh, 1.5);
    }

    void names_data()
    {
        QTest::addColumn<QJsonValue>("nickname");
        QTest::addColumn<QJsonValue>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("modelText");
        // Stands for a key that is to be removed, which differs from a key holding null or an
        // empty text.
        const QJsonValue absent(QJsonValue::Undefined);
        QTest::newRow("nickname") << QJsonValue(base64("Küche 2")) << QJsonValue("P115") << "Küche 2"
                                  << "P115";
        // The nickname is expected in base64. Plain text fails to decode, and the name then falls
        // back to the model.
        QTest::newRow("plain text") << QJsonValue("Küche") << QJsonValue("P115") << "P115"
                                    << "P115";
        QTest::newRow("empty text encoded") << QJsonValue("") << QJsonValue("P115") << "P115"
                                            << "P115";
        // These bytes are valid base64 but not valid UTF-8, so the name falls back to the model
        // instead of showing replacement characters.
        QTest::newRow("not UTF-8") << QJsonValue(base64("\xff\xfe")) << QJsonValue("P115") << "P115"
                                   << "P115";
        // "Küche" takes six bytes in UTF-8, a multiple of three, so its eight base64 characters
        // are complete without an equals sign.
        QTest::newRow("no padding needed") << QJsonValue("S8O8Y2hl") << QJsonValue("P115") << "Küche"
                                           << "P115";
        // "Küche 2" takes eight bytes and needs twelve characters including one equals sign. With
        // the eleven given here it is refused, not repaired.
        QTest::newRow("padding dropped") << QJsonValue("S8O8Y2hlIDI") << QJsonValue("P115") << "P115"
                                         << "P115";
        // Decoding is strict about the alphabet as well: a line break inside otherwise valid text
        // is not skipped, and the URL variant with - and _ is refused.
        QTest::newRow("line break") << QJsonValue("S8O8\nY2hl") << QJsonValue("P115") << "P115"
                                    << "P115";
        QTest::newRow("URL alphabet") << QJsonValue("_-__") << QJsonValue("P115") << "P115"
                                      << "P115";
        // An empty model is still a text, so it is kept and also serves as the name. The fixed
        // fallback texts apply only when the model is absent or not a text.
        QTest::newRow("empty model") << QJsonValue(42) << QJsonValue("") << ""
                                     << "";
        QTest::newRow("neither") << absent << absent << "Tapo-Messgerät"
                                 << "Tapo";
        QTest::newRow("model not a text") << absent << QJsonValue(110) << "Tapo-Messgerät"
                                          << "Tapo";
    }
    void names()
    {
        QFETCH(QJsonValue, nickname);
        QFETCH(QJsonValue, model);
        Answers a;
        for (const auto& [key, value] :
             {std::pair{QStringLiteral("nickname"), nickname}, std::pair{QStringLiteral("model"), model}}) {
            if (value.isUndefined())
                a.info.remove(key);
            else
                a.info.insert(key, value);
        }
        const TapoMeter decoded = a.decode();
        QTEST(decoded.name, "name");
        QTEST(decoded.model, "modelText");
    }

    void relayStateOnlyAsBoolean()
    {
        Answers a;
        a.info.insert(QStringLiteral("device_on"), false);
        QCOMPARE(a.decode().isOn, false);
        // The number 1 is not read as true; the state stays unknown, which differs from switched
        // off.
        a.info.insert(QStringLiteral("device_on"), 1);
        QCOMPARE(a.decode().isOn, std::nullopt);
    }

    void freshness_data()
    {
        QTest::addColumn<qint64>("offsetMs"); // display moment minus received
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("fresh");
        // Both limits are inclusive: a reading is fresh from 5 s before its time of receipt, which
        // allows for small clock differences, up to 180 s after it. One millisecond beyond either
        // end makes it stale.
        QTest::newRow("at once") << qint64(0) << "Aktuell" << true;
        QTest::newRow("180 s later") << qint64(180000) << "Aktuell" << true;
        QTest::newRow("5 s before") << qint64(-5000) << "Aktuell" << true;
        QTest::newRow("180.001 s later") << qint64(180001) << "Aktuell" << false;
        QTest::newRow("5.001 s before") << qint64(-5001) << "Aktuell" << false;
        // Age alone does not decide. The status must be exactly "Aktuell", so a reading with any
        // other status is not fresh even at once.
        QTest::newRow("lower case") << qint64(0) << "aktuell" << false;
        QTest::newRow("loaded") << qint64(0) << "Lokaler Datenstand" << false;
    }
    void freshness()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(QString, status);
        TapoMeter value = meter();
        value.status = status;
        QTEST(value.fresh(moment.addMSecs(offsetMs)), "fresh");
    }

    void jsonFormWritesOptionalsOnlyWhenPresent()
    {
        TapoMeter value = meter();
        QCOMPARE(TapoMeter::fromJson(value.toJson()), value);
        const QJsonObject json = value.toJson();
        // 2026-03-01T09:05:00.25Z in seconds since 2001-01-01.
        QCOMPARE(json.value("received").toDouble(), 794048700.25);

        // monthKWh stays set to show that each optional is left out by itself, not all of them
        // together.
        value.watts.reset();
        value.todayKWh.reset();
        value.deviceTime.reset();
        value.isOn.reset();
        const QJsonObject sparse = value.toJson();
        // The keys come back sorted from QJsonObject, hence the alphabetical order of the list.
        // Absent values have no key at all, not a null.
        QCOMPARE(sparse.keys(),
                 (QStringList{"host", "id", "model", "monthKWh", "name", "received", "status"}));
        QCOMPARE(TapoMeter::fromJson(sparse), value);
    }

    void jsonFormIsStrict_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: removed
        for (const char* required : {"id", "host", "name", "model", "received", "status"})
            QTest::newRow(required) << required << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("received as text") << "received" << QJsonValue("2026-03-01T09:05:00Z");
        QTest::newRow("id as number") << "id" << QJsonValue(8022);
        // An optional may be missing, but once its key is there the type must fit; a wrong type
        // throws instead of being read as absent.
        QTest::newRow("watts as text") << "watts" << QJsonValue("12");
        QTest::newRow("isOn as number") << "isOn" << QJsonValue(1);
    }
    void jsonFormIsStrict()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject json = meter().toJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        QVERIFY_THROWS_EXCEPTION(DataError, TapoMeter::fromJson(json));
    }

    void accountJson()
    {
        // The blanks are the point: neither field may be trimmed on the way through JSON, as a
        // password may consist of a blank.
        const TapoAccount account{QStringLiteral(" haus@example.org "), QStringLiteral(" ")};
        QCOMPARE(TapoAccount::fromJson(account.toJson()), account);
        QVERIFY_THROWS_EXCEPTION(DataError, TapoAccount::fromJson(object(R"({"username":"a"})")));
    }

    void csvText()
    {
        TapoMeter powerless = meter();
        powerless.name = QStringLiteral("Keller");
        powerless.watts.reset();
        powerless.status = QStringLiteral("Offline");
        // Milliseconds are cut, not rounded: 23:59:59.999 must stay in 2025 and not turn into
        // midnight of the next year.
        powerless.received = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        // Numbers have a decimal comma and three places, and a missing value leaves its field
        // empty. Texts are quoted with inner quotation marks doubled, while the host is not
        // quoted. Rows are joined by line breaks, so the last one has none.
        QCOMPARE(TapoMeterRules::csv({meter(), powerless}),
                 QStringLiteral(
                     "Gerät;Modell;IP;W;Heute kWh;Monat kWh;Empfangen;Status\n"
                     "\"Wasch\"\"küche\"\"\";\"P110\";192.168.1.20;1234,500;1,500;42,000;"
                     "2026-03-01T09:05:00Z;\"Aktuell\"\n"
                     "\"Keller\";\"P110\";192.168.1.20;;1,500;42,000;2025-12-31T23:59:59Z;\"Offline\""));
        // Without meters the heading keeps its line break.
        QCOMPARE(TapoMeterRules::csv({}),
                 QStringLiteral("Gerät;Modell;IP;W;Heute kWh;Monat kWh;Empfangen;Status\n"));
    }

    void methodNames()
    {
        QCOMPARE(TapoReadMethods::rawValue(TapoReadMethod::emeter), QStringLiteral("get_emeter_data"));
        QCOMPARE(TapoReadMethods::fromRawValue(QStringLiteral("component_nego")), TapoReadMethod::components);
        // Method names are matched with regard to case, unlike device families; an unknown name
        // gives no value instead of an error.
        QCOMPARE(TapoReadMethods::fromRawValue(QStringLiteral("Get_Device_Info")), std::nullopt);
    }

    void digestsTakeTheTextAsGiven()
    {
        QCOMPARE(TapoKlap::sha1(QStringLiteral("abc")).toHex(),
                 QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
        // The input must not be trimmed or changed in case before hashing, or other credentials
        // would yield the same digest.
        QVERIFY(TapoKlap::sha1(QStringLiteral("abc ")) != TapoKlap::sha1(QStringLiteral("abc")));
        QVERIFY(TapoKlap::sha1(QStringLiteral("ABC")) != TapoKlap::sha1(QStringLiteral("abc")));
        // The expected value is the published SHA-256 digest of "abc"; the other helper above is
        // SHA-1.
        QCOMPARE(TapoKlap::hash("abc").toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void handshakeAnswerChecksComeInTheirOrder()
    {
        const QByteArray local(16, '\x01');
        const QByteArray remote(16, '\x02');
        const QByteArray auth = TapoKlap::hash("konto");
        // A valid body is 48 bytes long: the 16 bytes of the remote seed, then the 32-byte SHA-256
        // of local seed, remote seed and account hash in that order.
        const QByteArray good = remote + TapoKlap::hash(local + remote + auth);
        const QList<std::pair<QByteArray, QByteArray>> cookie{
            {"set-cookie", "TP_SESSIONID=AB12;TIMEOUT=86400"}};
        const auto failure = [&](int status, const QByteArray& body,
                                 const QList<std::pair<QByteArray, QByteArray>>& headers) {
            try {
                TapoKlap::readHandshake(status, body, headers, local, auth);
            } catch (const TapoError& error) {
                return error.message();
            }
            return QString();
        };
        // Body and cookie are valid here, so the status alone causes the refusal.
        QCOMPARE(failure(302, good, cookie),
                 QStringLiteral("Gerät antwortet nicht mit HTTP 200 (KLAP erforderlich)."));
        // One byte short of 48, and without a cookie: the length is judged first.
        QCOMPARE(failure(200, good.left(47), {}),
                 QStringLiteral("Dieses Gerät unterstützt keinen KLAP-Handshake."));
        // The proof before the cookie.
        QCOMPARE(failure(200, remote + TapoKlap::hash(local + remote + TapoKlap::hash("anders")), {}),
                 QStringLiteral("Tapo-Anmeldung fehlgeschlagen. E-Mail und Passwort prüfen."));
        // The cookie name is matched with regard to case, and a header with another name is not
        // searched even if it holds the right cookie.
        QCOMPARE(failure(200, good, {{"Set-Cookie", "tp_sessionid=AB12"}, {"X-Cookie", "TP_SESSIONID=1"}}),
                 QStringLiteral("KLAP-Sitzungscookie fehlt."));

        // The first of the name counts; only a Max-Age or Expires gives an expiry.
        const TapoKlap::Handshake session = TapoKlap::readHandshake(
            200, good, {{"Set-Cookie", "other=1\nTP_SESSIONID=AB12;TIMEOUT=86400\nTP_SESSIONID=CD34"}}, local,
            auth);
        QCOMPARE(session.remoteSeed, remote);
        QCOMPARE(session.cookie, QByteArray("TP_SESSIONID=AB12"));
        QVERIFY(!session.cookieExpiry.isValid());
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const TapoKlap::Handshake limited = TapoKlap::readHandshake(
            200, good, {{"Set-Cookie", "TP_SESSIONID=AB12; Max-Age=600"}}, local, auth);
        // The expiry is counted from the clock inside the call, so two seconds of slack cover the
        // time between the two readings.
        QVERIFY(qAbs(before.secsTo(limited.cookieExpiry) - 600) <= 2);
    }

    void requestAnswerChecks()
    {
        const TapoKlap::Keys keys =
            TapoKlap::derive(QByteArray(16, '\x01'), QByteArray(16, '\x02'), TapoKlap::hash("konto"));
        QCOMPARE(keys.key.size(), 16);
        // Twelve bytes are just the fixed part. The four sequence bytes are appended to reach the
        // 16 that AES-CBC needs, so each sequence number has its own initialisation vector.
        QCOMPARE(keys.iv.size(), 12);
        QCOMPARE(keys.sig.size(), 28);
        // 2147483648 is 0x80000000, the first value that does not fit a signed 32-bit number. Its
        // bytes are written with the highest first.
        const quint32 sequence = 2147483648u;
        QCOMPARE(TapoKlap::sequenceBytes(sequence).toHex(), QByteArray("80000000"));
        // Plays the device's side: encrypts the text and puts the hash of signature key, sequence
        // bytes and ciphertext in front. openAnswer must accept exactly this layout.
        const auto sealed = [&](const QByteArray& plain) {
            const QByteArray bytes = TapoKlap::sequenceBytes(sequence);
            const QByteArray cipher = TapoKlap::crypt(plain, keys.key, keys.iv + bytes, true);
            return TapoKlap::hash(keys.sig + bytes + cipher) + cipher;
        };
        const auto failure = [&](const QByteArray& body) {
            try {
                TapoKlap::openAnswer(200, body, keys, sequence);
            } catch (const AppError& error) {
                // Catches the wider AppError because the text for invalid JSON is expected here
                // besides those for signature and refusal.
                return error.message();
            }
            return QString();
        };
        QCOMPARE(TapoKlap::openAnswer(200, sealed(R"({"error_code":0,"result":{}})"), keys, sequence),
                 QByteArray(R"({"error_code":0,"result":{}})"));
        // The 32 bytes left are the signature with no ciphertext behind it, which is reported as a
        // bad signature.
        QCOMPARE(failure(sealed(R"({"error_code":0})").left(32)),
                 QStringLiteral("Ungültige Antwortsignatur."));
        QCOMPARE(failure(QByteArray(32, '\0') + "x"), QStringLiteral("Ungültige Antwortsignatur."));
        // Success needs a numeric error_code of exactly 0. The text "0", a missing code, an array
        // and 0.5 all count as refusal.
        for (const char* refused : {R"({"error_code":-1})", R"({"error_code":"0"})", R"({"result":{}})",
                                    "[0]", R"({"error_code":0.5})"})
            QCOMPARE(failure(sealed(refused)), QStringLiteral("Tapo hat die Leseanfrage abgelehnt."));
        QVERIFY(failure(sealed("kein JSON")).startsWith(QStringLiteral("Die Daten sind kein gültiges JSON")));
        // Another sequence number: its signature does not match.
        try {
            TapoKlap::openAnswer(200, sealed(R"({"error_code":0})"), keys, sequence + 1);
            // Reached only if openAnswer did not throw. The expected TapoError lands in the empty
            // handler below.
            QFAIL("accepted another sequence number");
        } catch (const TapoError&) {
        }
    }

    void cipherIsAes128CbcWithPadding()
    {
        // NIST SP 800-38A, F.2.1, first block, with the PKCS#7 block that follows it.
        const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a");
        const QByteArray encrypted = TapoKlap::crypt(plain, key, iv, true);
        // PKCS#7 pads even a full block: 16 bytes of text become 32, and empty text becomes 16.
        QCOMPARE(encrypted.size(), 32);
        QCOMPARE(encrypted.left(16).toHex(), QByteArray("7649abac8119b246cee98e9b12e9197d"));
        QCOMPARE(TapoKlap::crypt(encrypted, key, iv, false), plain);
        QCOMPARE(TapoKlap::crypt(QByteArray(), key, iv, true).size(), 16);

        // The 31 bytes are not a multiple of the block size; the 16 bytes of x have the right
        // length but decrypt to invalid padding. Both must throw instead of returning garbage.
        for (const QByteArray& broken : {encrypted.left(31), QByteArray(16, 'x')}) {
            try {
                TapoKlap::crypt(broken, key, iv, false);
                QFAIL("decrypted what cannot be");
            } catch (const TapoError& error) {
                QVERIFY2(error.message().startsWith(QStringLiteral("Verschlüsselungsfehler (")),
                         qPrintable(error.message()));
                QVERIFY(error.message().endsWith(QStringLiteral(").")));
            }
        }
        QVERIFY_THROWS_EXCEPTION(TapoError, TapoKlap::crypt(plain, key.left(15), iv, true));
        // Twelve bytes is the length that derive returns, so forgetting to append the sequence
        // bytes ends in an error.
        QVERIFY_THROWS_EXCEPTION(TapoError, TapoKlap::crypt(plain, key, iv.left(12), true));
    }
};

ENLUMO_TEST(TapoMeterRulesTest)
#include "tst_TapoMeterRules.moc"
