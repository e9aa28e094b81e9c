/*
 * Runs ShellyClient::read against fake devices and checks both what it returns and which requests
 * it sent. A read first asks /shelly for the identification, then asks for the status, and repeats
 * the status request once with an Authorization header if the device demands a login and
 * credentials fit. The fakes record their requests, so the tests can show that a refused host, a
 * redirect or an unwanted Basic challenge caused no further traffic. The helpers read() and
 * failure() make the asynchronous client usable in plain comparisons.
 */
#include "FakeShelly.h"
#include "core/MeterError.h"
#include "platform/DeviceHttpClient.h"
#include "sources/shelly/ShellyClient.h"
#include "support/Await.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

using TestSupport::Netns::device;
using TestSupport::Netns::secondDevice;

// Shown both when no credentials were given and when the device turned them down.
const QString loginMessage = QStringLiteral("Shelly-Anmeldung erforderlich oder abgewiesen. Benutzername und "
                                            "Passwort unter „Messstelle verbinden“ eingeben.");
const ShellyCredentials goodLogin{QStringLiteral("admin"), QStringLiteral("secret")};

// Waits for the asynchronous read to end; an error of the client comes out here as an exception.
ShellyClient::Reading read(const QString& host, std::optional<ShellyCredentials> credentials = std::nullopt)
{
    return TestSupport::wait(ShellyClient::read(host, std::move(credentials)));
}

// An empty result means the read succeeded, so comparing with a message also fails if the expected
// error did not occur.
QString failure(const QString& host, std::optional<ShellyCredentials> credentials = std::nullopt)
{
    try {
        read(host, std::move(credentials));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Keeps the order of arrival and repeated paths, since the tests check the sequence and the number
// of requests.
QStringList paths(const QList<LocalHttpPeer::Request>& requests)
{
    QStringList result;
    for (const LocalHttpPeer::Request& request : requests)
        result.append(QString::fromUtf8(request.path));
    return result;
}

} // namespace

// The device client against fake Shellys at private addresses of the test's
// own network namespace.
class ShellyClientTest : public QObject
{
    Q_OBJECT

private slots:
    // A failure in initTestCase makes Qt Test skip the other test functions, so nothing is
    // contacted outside the namespace.
    void initTestCase()
    {
        if (!TestSupport::Netns::active())
            QFAIL("runs only through tests/support/in-netns");
    }

    // The host text must be a private IPv4 address in plain form. Near misses are refused as they
    // stand and not trimmed or normalised: a leading zero, a trailing blank or an added path is
    // enough.
    void onlyPrivateAddressesAreContacted_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("leading zero") << "10.77.0.03";
        QTest::newRow("trailing blank") << "10.77.0.3 ";
        QTest::newRow("public address") << "8.8.8.8";
        QTest::newRow("host name") << "shelly.local";
        QTest::newRow("loopback") << "127.0.0.1";
        QTest::newRow("with a path") << "10.77.0.3/x";
    }

    void onlyPrivateAddressesAreContacted()
    {
        QFETCH(QString, host);
        // Listens during the read, so that a request to its address would be recorded. Valid
        // credentials are passed to leave the host as the sole reason for the refusal.
        FakeShelly fake(FakeShelly::Kind::pro3em, device);
        QCOMPARE(failure(host, goodLogin),
                 QStringLiteral("Bitte eine lokale IPv4-Adresse eingeben, zum Beispiel 192.168.1.50."));
        QVERIFY(fake.requests().isEmpty());
    }

    void firstGenerationPlugWithoutLogin()
    {
        FakeShelly fake(FakeShelly::Kind::plug, device);
        // Taken before the read, so the time of receipt must lie between this moment and the check
        // below.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const ShellyClient::Reading reading = read(fake.host());
        // The identification comes first because it decides how the status is asked for and
        // parsed.
        QCOMPARE(paths(fake.requests()), (QStringList{"/shelly", "/status"}));
        QCOMPARE(reading.device, (ShellyDevice{FakeShelly::plugID, fake.host(), "SHPLG-S", "SHPLG-S", true}));
        QCOMPARE(reading.samples.size(), 1);
        const ShellySample& sample = reading.samples[0];
        QCOMPARE(sample.device, QString::fromLatin1(FakeShelly::plugID));
        QCOMPARE(sample.channel, QStringLiteral("meters:0"));
        QCOMPARE(*sample.watts, 42.37);
        // Our clock, not the device's.
        QVERIFY(sample.received >= before && sample.received <= QDateTime::currentDateTimeUtc());
        // Without a login demand no header may go out on either request.
        for (const auto& request : fake.requests())
            QVERIFY(!request.headers.contains("authorization"));
    }

    void loginAnsweredOnce_data()
    {
        QTest::addColumn<FakeShelly::Kind>("kind");
        QTest::addColumn<FakeShelly::Login>("login");
        QTest::addColumn<QByteArray>("scheme");
        // The first-generation plug is the one case in which Basic is answered; the Pro 3EM is
        // tried with both Digest algorithms.
        QTest::newRow("plug, Basic") << FakeShelly::Kind::plug << FakeShelly::Login::basic
                                     << QByteArray("Basic ");
        QTest::newRow("Pro 3EM, Digest MD5")
            << FakeShelly::Kind::pro3em << FakeShelly::Login::digestMD5 << QByteArray("Digest ");
        QTest::newRow("Pro 3EM, Digest SHA-256")
            << FakeShelly::Kind::pro3em << FakeShelly::Login::digestSHA256 << QByteArray("Digest ");
    }

    void loginAnsweredOnce()
    {
        QFETCH(FakeShelly::Kind, kind);
        QFETCH(FakeShelly::Login, login);
        QFETCH(QByteArray, scheme);
        FakeShelly fake(kind, device, login);
        const ShellyClient::Reading reading = read(fake.host(), goodLogin);

        // Checked first, since the texts of the complaints say more about a wrong header than a
        // failed count would.
        QCOMPARE(fake.digestComplaints(), QStringList());
        QCOMPARE(fake.acceptedLogins(), 1);
        const QString status = QString::fromUtf8(fake.statusPath());
        // The status appears twice: the first request draws the challenge, the second carries the
        // answer.
        QCOMPARE(paths(fake.requests()), (QStringList{"/shelly", status, status}));
        const auto requests = fake.requests();
        // Credentials are not offered in advance, not even to a device for which they were
        // supplied. The header names are looked up in lower case.
        QVERIFY(!requests[0].headers.contains("authorization"));
        QVERIFY(!requests[1].headers.contains("authorization"));
        QVERIFY(requests[2].headers.value("authorization").startsWith(scheme));
        QVERIFY(!reading.samples.isEmpty());
        if (kind == FakeShelly::Kind::pro3em) {
            QCOMPARE(reading.device.id, QString::fromLatin1(FakeShelly::pro3emID));
            QCOMPARE(reading.device.name, QStringLiteral("Pro3EM"));
            QCOMPARE(reading.samples[0].channel, QStringLiteral("em:0"));
            // The fake's clock agrees with ours.
            QVERIFY(!reading.samples[0].errors.contains(QStringLiteral("clock_skew")));
        }
    }

    // The count covers requests for the status path alone; the identification before them is not
    // included.
    void refusedLogins_data()
    {
        QTest::addColumn<std::optional<ShellyCredentials>>("credentials");
        QTest::addColumn<int>("statusRequests");
        QTest::addColumn<QString>("error");
        QTest::newRow("no credentials: a single request")
            << std::optional<ShellyCredentials>() << 1 << loginMessage;
        // The second request carries the rejected login. Its refusal ends the read, so a wrong
        // password cannot cause a loop of attempts.
        QTest::newRow("wrong password: exactly one retry")
            << std::optional<ShellyCredentials>(ShellyCredentials{"admin", "wrong"}) << 2 << loginMessage;
        // The first status request still goes out, because credentials are looked at after a
        // challenge arrives. The empty password is then refused before a header is built, which
        // gives a different message from a rejected login.
        QTest::newRow("empty password: nothing sent")
            << std::optional<ShellyCredentials>(ShellyCredentials{"admin", ""}) << 1
            << "Shelly-Zugangsdaten fehlen oder sind ungültig.";
    }

    void refusedLogins()
    {
        QFETCH(std::optional<ShellyCredentials>, credentials);
        QFETCH(int, statusRequests);
        QFETCH(QString, error);
        FakeShelly fake(FakeShelly::Kind::pro3em, device, FakeShelly::Login::digestSHA256);
        QCOMPARE(failure(fake.host(), credentials), error);
        QCOMPARE(fake.requests(fake.statusPath()).size(), statusRequests);
        QCOMPARE(fake.acceptedLogins(), 0);
        // Even the wrong password has to arrive in a well-formed Digest header; the rejection is
        // about the password alone.
        QCOMPARE(fake.digestComplaints(), QStringList());
    }

    // Basic carries the password in readable form, so it is withheld in both rows, although
    // goodLogin is at hand. The two messages tell at which request the device asked for it.
    void basicOnlyForFirstGenerationStatus_data()
    {
        QTest::addColumn<bool>("challengeIdentification");
        QTest::addColumn<QString>("error");
        QTest::newRow("a Pro 3EM asking Basic for its status")
            << false
            << "Das Gerät meldet sich als Shelly Gen2+, verlangt aber eine Basic-Anmeldung. Das Passwort "
               "wird "
               "nicht unverschlüsselt gesendet.";
        QTest::newRow("anything asking Basic for its identification")
            << true
            << "Das Gerät verlangt schon für seine Kennung eine Basic-Anmeldung; ein Shelly tut das nie. Das "
               "Passwort wird nicht unverschlüsselt gesendet.";
    }

    void basicOnlyForFirstGenerationStatus()
    {
        QFETCH(bool, challengeIdentification);
        QFETCH(QString, error);
        FakeShelly fake(FakeShelly::Kind::pro3em, device, FakeShelly::Login::basic);
        // Replaces the normal identification by a challenge. The read then stops after one
        // request; otherwise it learns the generation first and stops after the second, the
        // status.
        if (challengeIdentification)
            fake.setAnswer("/shelly",
                           LocalHttpPeer::Response{401, {}, {{"WWW-Authenticate", "Basic realm=\"x\""}}, 0});
        QCOMPARE(failure(fake.host(), goodLogin), error);
        QCOMPARE(fake.requests().size(), challengeIdentification ? 1 : 2);
        for (const auto& request : fake.requests())
            QVERIFY(!request.headers.contains("authorization"));
    }

    void redirectsAreNeverFollowed()
    {
        FakeShelly fake(FakeShelly::Kind::pro3em, device);
        // Records whether the client went on to a second device; its empty request list is the
        // actual proof.
        FakeShelly target(FakeShelly::Kind::pro3em, secondDevice);
        fake.setAnswer("/shelly",
                       LocalHttpPeer::Response{302, {}, {{"Location", "http://10.77.0.4/shelly"}}, 0});
        // A 302 is handled like any other unexpected status and reported with its number.
        QCOMPARE(failure(fake.host()), QStringLiteral("Shelly-Abruf fehlgeschlagen (HTTP 302)."));
        QVERIFY(target.requests().isEmpty());
    }

    void answerSizeLimit()
    {
        FakeShelly fake(FakeShelly::Kind::pro3em, device);
        // These 28 bytes are padded with blanks, which JSON allows after the document. Size is
        // therefore all that differs between the two bodies: 1000000 bytes are read, 1000001 are
        // refused.
        const QByteArray status = R"({"switch:0":{"apower":12.5}})";
        fake.setAnswer(fake.statusPath(), LocalHttpPeer::Response{
                                              200, status + QByteArray(1000000 - status.size(), ' '), {}, 0});
        QCOMPARE(read(fake.host()).samples.value(0).channel, QStringLiteral("switch:0"));

        fake.setAnswer(fake.statusPath(), LocalHttpPeer::Response{
                                              200, status + QByteArray(1000001 - status.size(), ' '), {}, 0});
        // The status code is still 200, so this message appears although the device itself
        // reported no error.
        QCOMPARE(failure(fake.host()), QStringLiteral("Shelly-Abruf fehlgeschlagen (HTTP 200)."));

        fake.setAnswer(fake.statusPath(), LocalHttpPeer::Response{503, "busy", {}, 0});
        QCOMPARE(failure(fake.host()), QStringLiteral("Shelly-Abruf fehlgeschlagen (HTTP 503)."));
    }

    // The name column holds the expected device name or, in the last row, the expected error text.
    void deviceNameFromItsIdentification_data()
    {
        QTest::addColumn<QByteArray>("identification");
        QTest::addColumn<QString>("name");
        QTest::newRow("its name") << QByteArray(
                                         R"({"id":"d1","model":"SPEM-003CEBEU","gen":2,"name":"Keller"})")
                                  << "Keller";
        QTest::newRow("empty name: the app")
            << QByteArray(R"({"id":"d1","model":"SPEM-003CEBEU","gen":2,"name":"","app":"Pro3EM"})")
            << "Pro3EM";
        QTest::newRow("neither: the model")
            << QByteArray(R"({"id":"d1","model":"SPEM-003CEBEU","gen":3})") << "SPEM-003CEBEU";
        // An empty name falls through to the next choice, but an empty app does not fall back to
        // the model: it is taken as the name and then refused.
        QTest::newRow("empty app: refused") << QByteArray(R"({"id":"d1","model":"M","gen":2,"app":""})")
                                            << "Ungültige Shelly-Messstelle. Bitte lokale IPv4-Adresse und "
                                               "Namen prüfen.";
    }

    void deviceNameFromItsIdentification()
    {
        QFETCH(QByteArray, identification);
        QFETCH(QString, name);
        FakeShelly fake(FakeShelly::Kind::pro3em, device);
        fake.setIdentification(identification);
        try {
            QCOMPARE(read(fake.host()).device.name, name);
        } catch (const MeterError& error) {
            // If a row expects a name and the read fails, this comparison fails and prints the
            // error. For the refused row the identification must have been the last request.
            QCOMPARE(error.message(), name);
            QCOMPARE(paths(fake.requests()), QStringList{"/shelly"});
        }
    }

    void unreachableDeviceIsATransportFailure()
    {
        // No fake is started in this test, so nothing answers at the address. The error type is
        // checked, not a text, which keeps network failures apart from refusals by the client.
        QVERIFY_THROWS_EXCEPTION(DeviceHttpError, read(secondDevice.toString()));
    }
};

ENLUMO_TEST(ShellyClientTest)
#include "tst_ShellyClient.moc"
