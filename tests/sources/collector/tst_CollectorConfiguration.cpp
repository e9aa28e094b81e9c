/*
 * Checks the collector's value types without any network: the configuration's validate(), the JSON
 * readers and writers of configuration and source list, the decoding of a status and the UUID
 * test. Failures go through one helper, failure(), which turns a thrown AppError into its text and
 * gives an empty string when nothing was thrown. The table tests pair a _data slot, whose rows Qt
 * Test feeds one by one, with the slot of the same name that does the comparing.
 */
#include "platform/AppError.h"
#include "sources/collector/CollectorConfiguration.h"
#include "sources/collector/CollectorSource.h"
#include "sources/collector/CollectorStatus.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>

namespace {

const QString refused =
    QStringLiteral("Lokale Pi-Adresse, Port und SHA-256-Zertifikat-Fingerabdruck erforderlich.");

template <typename F> QString failure(F call)
{
    try {
        call();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Text that is not valid JSON gives an empty object here, so a slip in a literal looks like
// missing keys.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The collector's configuration, sources and status as the application
// reads and writes them.
class CollectorConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void checksAddressPortAndFingerprint_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<bool>("valid");

        // 16 digits four times make the 64 of a SHA-256 in hexadecimal.
        const QString pin = QStringLiteral("0123456789abcdef").repeated(4);
        QTest::newRow("default port") << QStringLiteral("10.1.2.3") << 8786 << pin << true;
        QTest::newRow("port 1024") << QStringLiteral("172.31.0.9") << 1024 << pin << true;
        QTest::newRow("port 65535") << QStringLiteral("192.168.1.2") << 65535 << pin << true;
        QTest::newRow("upper-case fingerprint")
            << QStringLiteral("169.254.1.1") << 8786 << pin.toUpper() << true;
        QTest::newRow("port 1023") << QStringLiteral("10.1.2.3") << 1023 << pin << false;
        QTest::newRow("port 65536") << QStringLiteral("10.1.2.3") << 65536 << pin << false;
        QTest::newRow("172.32.0.1") << QStringLiteral("172.32.0.1") << 8786 << pin << false;
        // The parts have to be written in their plain form: 01 is refused although it means 1.
        QTest::newRow("leading zero") << QStringLiteral("192.168.01.5") << 8786 << pin << false;
        QTest::newRow("public") << QStringLiteral("8.8.8.8") << 8786 << pin << false;
        QTest::newRow("host name") << QStringLiteral("raspberrypi.local") << 8786 << pin << false;
        QTest::newRow("IPv6") << QStringLiteral("fe80::1") << 8786 << pin << false;
        QTest::newRow("blank around the host") << QStringLiteral(" 10.1.2.3") << 8786 << pin << false;
        QTest::newRow("empty fingerprint") << QStringLiteral("10.1.2.3") << 8786 << QString() << false;
        // One digit short; in the next row 63 digits and a g keep the length at 64, so length and
        // digits are each checked.
        QTest::newRow("63 digits") << QStringLiteral("10.1.2.3") << 8786 << pin.chopped(1) << false;
        QTest::newRow("non-hexadecimal")
            << QStringLiteral("10.1.2.3") << 8786 << pin.chopped(1) + QLatin1Char('g') << false;
        QTest::newRow("colon pairs") << QStringLiteral("10.1.2.3") << 8786
                                     << QStringLiteral("AB:").repeated(32).chopped(1) << false;
    }
    void checksAddressPortAndFingerprint()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, fingerprint);
        QFETCH(bool, valid);
        // enabled is false in every row, so the check applies to a collector that is switched off
        // as well.
        const CollectorConfiguration configuration{host, port, fingerprint, false};
        QCOMPARE(failure([&] { configuration.validate(); }), valid ? QString() : refused);
        QCOMPARE(configuration.fingerprint, fingerprint);
    }

    void defaultsFailTheCheck()
    {
        const CollectorConfiguration defaults;
        QCOMPARE(defaults.port, 8786);
        QVERIFY(!defaults.enabled);
        // 8786 is a valid port, so the refusal has to come from another field.
        QCOMPARE(failure([&] { defaults.validate(); }), refused);
    }

    void readsConfigurationWithAllFourKeys()
    {
        // AB would not pass validate(), yet it is read without complaint: reading checks the keys
        // and their types, not whether the configuration is usable.
        const CollectorConfiguration read = CollectorConfiguration::fromJson(
            object(R"({"enabled":true,"fingerprint":"AB","host":"10.0.0.5","port":9000})"));
        QCOMPARE(read,
                 (CollectorConfiguration{QStringLiteral("10.0.0.5"), 9000, QStringLiteral("AB"), true}));
        QCOMPARE(CollectorConfiguration::fromJson(read.toJson()), read);
        // Here enabled is missing; in the next case the port is a text, which is not converted.
        QVERIFY(!failure([] {
                     CollectorConfiguration::fromJson(
                         object(R"({"host":"10.0.0.5","port":9000,"fingerprint":""})"));
                 }).isEmpty());
        QVERIFY(!failure([] {
                     CollectorConfiguration::fromJson(
                         object(R"({"host":"10.0.0.5","port":"9000","fingerprint":"","enabled":true})"));
                 }).isEmpty());
    }

    void writesOnlyPresentSourceFields()
    {
        const QByteArray minimal =
            R"([{"id":"A","kind":"tapo","name":"Kühlschrank","enabled":false,"interval":30}])";
        const QList<CollectorSource> read = CollectorSource::decodeList(minimal);
        QCOMPARE(read.size(), 1);
        // Keys missing in the JSON stay without a value instead of getting a default, which is
        // what lets them be left out again when writing.
        QVERIFY(!read[0].host && !read[0].devices && !read[0].scale && !read[0].tlsName);
        QCOMPARE(QJsonDocument::fromJson(CollectorSource::encodeList(read)),
                 QJsonDocument::fromJson(minimal));

        CollectorSource source;
        // Set to an empty text, which is not the same as unset: username has to be written as an
        // empty string.
        source.username = QString();
        source.scale = 0.001;
        source.tlsName = QStringLiteral("sensor.local");
        source.devices = QStringList{QStringLiteral("d1"), QStringLiteral("d2")};
        const QJsonObject written = source.toJson();
        QCOMPARE(written.value(QStringLiteral("username")), QJsonValue(QString()));
        QCOMPARE(written.value(QStringLiteral("scale")), QJsonValue(0.001));
        QCOMPARE(written.value(QStringLiteral("tls_name")), QJsonValue(QStringLiteral("sensor.local")));
        QCOMPARE(CollectorSource::fromJson(written), source);
        // A new source gets an id of its own, an upper-case UUID, while decoding also takes a
        // plain id such as the A above.
        QCOMPARE(source.id, source.id.toUpper());
        QVERIFY(CollectorStatus::isUUID(source.id));
        QVERIFY(CollectorSource().id != source.id);
    }

    void failsTheWholeListForOneBadSource_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The first entry is complete and only B lacks its interval; the list must fail rather
        // than come back with A alone.
        QTest::newRow("without interval")
            << QByteArray(R"([{"id":"A","kind":"tapo","name":"a","enabled":true,"interval":60},
                              {"id":"B","kind":"tapo","name":"b","enabled":true}])");
        QTest::newRow("devices not texts") << QByteArray(
            R"([{"id":"A","kind":"tuya","name":"a","enabled":true,"interval":60,"devices":[1]}])");
        QTest::newRow("not a list") << QByteArray(R"({"id":"A"})");
    }
    void failsTheWholeListForOneBadSource()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!failure([&] { CollectorSource::decodeList(json); }).isEmpty());
    }

    void readsStatusInstantsSince1970()
    {
        // Instants are seconds with a fraction: .25 has to become 250 milliseconds. A measured of
        // null and a lastSuccess that is missing both have to read as no value.
        const CollectorStatus status = CollectorStatus::decode(
            R"({"serverID":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","started":1781000000.25,"mqtt":false,
                "sources":{"S1":{"message":"OK","lastSuccess":1781000060,"measured":null},"S2":{"message":"Fehler"}}})");
        QCOMPARE(status.started.toMSecsSinceEpoch(), 1781000000250);
        QCOMPARE(status.sources.value(QStringLiteral("S1")).lastSuccess->toMSecsSinceEpoch(), 1781000060000);
        QVERIFY(!status.sources.value(QStringLiteral("S1")).measured);
        QVERIFY(!status.sources.value(QStringLiteral("S2")).lastSuccess);
        // A source without a message fails the whole status, although the other keys are there.
        QVERIFY(!failure([] {
                     CollectorStatus::decode(
                         R"({"serverID":"x","started":1,"sources":{"S":{}},"mqtt":true})");
                 }).isEmpty());
    }

    void recognisesUUIDs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("uuid");
        QTest::newRow("upper case") << QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301") << true;
        QTest::newRow("lower case") << QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301") << true;
        // QUuid treats the nil UUID as null, so its isNull() cannot be what separates good from
        // bad text.
        QTest::newRow("nil") << QStringLiteral("00000000-0000-0000-0000-000000000000") << true;
        // QUuid reads the form with braces as well, so parsing with it would not be enough to
        // refuse this row.
        QTest::newRow("braces") << QStringLiteral("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}") << false;
        QTest::newRow("no dashes") << QStringLiteral("3F2504E04F8941D39A0C0305E82C3301") << false;
        QTest::newRow("not hexadecimal") << QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C330G") << false;
        QTest::newRow("abc") << QStringLiteral("abc") << false;
    }
    void recognisesUUIDs()
    {
        QFETCH(QString, text);
        QFETCH(bool, uuid);
        QCOMPARE(CollectorStatus::isUUID(text), uuid);
    }
};

ENLUMO_TEST(CollectorConfigurationTest)
#include "tst_CollectorConfiguration.moc"
