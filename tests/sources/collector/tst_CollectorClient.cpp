/*
 * Runs CollectorClient against FakeCollector and checks both ends: what the client returns or
 * throws, and which requests the fake logged. The tests take the fake's configuration with the
 * fingerprint already pinned, bend one thing in the configuration, the token or the answer, and
 * look at the outcome. An empty request log is the proof that a refusal came before any request.
 * The addresses belong to the network namespace checked in initTestCase(), which has to be active
 * for the fakes to listen there.
 */
#include "FakeCollector.h"
#include "core/DataError.h"
#include "core/MeterError.h"
#include "platform/DeviceHttpClient.h"
#include "sources/collector/CollectorClient.h"
#include "support/Await.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"

#include <QSslConfiguration>
#include <QTest>

namespace {

using TestSupport::failure;
using TestSupport::wait;
namespace Netns = TestSupport::Netns;

const QHostAddress collectorAddress{QStringLiteral("10.77.0.2")};
const QString token = QString::fromLatin1(FakeCollector::token);
const QString configurationMessage =
    QStringLiteral("Lokale Pi-Adresse, Port und SHA-256-Zertifikat-Fingerabdruck erforderlich.");
const QString missingToken = QStringLiteral("Pi-Zugangsschlüssel fehlt.");

QString httpFailure(int status)
{
    return QStringLiteral(
               "Pi-Anfrage fehlgeschlagen (HTTP %1). Adresse, Schlüssel und Quelleneinstellungen prüfen.")
        .arg(status);
}

} // namespace

// The client against a fake collector at a private address of the test's
// own network namespace, over HTTPS with certificates made at test time.
class CollectorClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(Netns::active(), "runs only inside tests/support/in-netns"); }

    void sendsTheTokenAndNoBodyHeadersOnGets()
    {
        FakeCollector collector(collectorAddress);
        const CollectorClient client(collector.configuration(), token);

        const CollectorStatus status = wait(client.status());
        QCOMPARE(status.serverID, QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
        // The fake sends 1781000000.5 seconds, so the half second has to arrive as 500
        // milliseconds.
        QCOMPARE(status.started.toMSecsSinceEpoch(), 1781000000500);
        QVERIFY(status.mqtt);
        // The fake holds no records, so only the request matters here; the client adds the limit
        // itself.
        wait(client.records(4711));

        const QList<LocalHttpPeer::Request> requests = collector.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].target, QByteArray("/v1/status"));
        QCOMPARE(requests[1].target, QByteArray("/v1/records?after=4711&limit=500"));
        for (const LocalHttpPeer::Request& request : requests) {
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer ") + FakeCollector::token);
            QVERIFY(!request.headers.contains("content-type"));
        }
    }

    void putsTheSourceListAsJson()
    {
        FakeCollector collector(collectorAddress);
        const CollectorClient client(collector.configuration(), token);
        CollectorSource source;
        source.name = QStringLiteral("Wärmepumpe");
        source.host = QStringLiteral("192.168.1.40");

        // The fake stores this list. The second call gets saved false, so it must come back as a
        // refusal although the status is 200 both times.
        QVERIFY(wait(client.saveSources({source})));
        collector.setSaved(false);
        QVERIFY(!wait(client.saveSources({source})));

        const LocalHttpPeer::Request put = collector.requests().first();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.headers.value("content-type"), QByteArray("application/json"));
        // The body is decoded before comparing, so key order and spacing of the JSON do not
        // matter.
        QCOMPARE(CollectorSource::decodeList(put.body), QList<CollectorSource>{source});
        QCOMPARE(wait(client.sources()), QList<CollectorSource>{source});
    }

    // Blanks are part of the token: it is sent exactly as typed.
    void checksTheTokenLengthOnly()
    {
        FakeCollector collector(collectorAddress);
        // 23 characters are one short of the accepted length, and the request log shows that
        // nothing was sent.
        QCOMPARE(failure(CollectorClient(collector.configuration(), QString(23, QLatin1Char('x'))).status()),
                 missingToken);
        QVERIFY(collector.requests().isEmpty());

        // Trailing blanks would be dropped by any HTTP server as header padding.
        const QString framed = QStringLiteral("  ") + QString(11, QLatin1Char('k')) + QStringLiteral(" ") +
                               QString(10, QLatin1Char('k'));
        // framed has 2 + 11 + 1 + 10 = 24 characters, so it passes the length check. The 401 comes
        // from the fake, whose token is another one, and proves that the request went out.
        QCOMPARE(failure(CollectorClient(collector.configuration(), framed).status()), httpFailure(401));
        QCOMPARE(collector.requests().first().headers.value("authorization"), "Bearer " + framed.toUtf8());
    }

    void refusesConfigurationsBeforeAnyTraffic_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("token");

        // 64 hexadecimal digits make a well-formed fingerprint, so the rows using it fail for
        // their host or port alone.
        const QString pin = QString(64, QLatin1Char('a'));
        // With both missing, the text about the configuration is expected, so that check comes
        // before the one of the token.
        QTest::newRow("empty fingerprint and no token")
            << collectorAddress.toString() << 8786 << QString() << QString();
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << 8786 << pin << token;
        QTest::newRow("public address") << QStringLiteral("192.0.2.77") << 8786 << pin << token;
        QTest::newRow("just outside 172.16/12") << QStringLiteral("172.32.0.3") << 8786 << pin << token;
        QTest::newRow("host name") << QStringLiteral("collector.local") << 8786 << pin << token;
        QTest::newRow("port below 1024") << collectorAddress.toString() << 1023 << pin << token;
        // 32 pairs with colons between them make 95 characters; the separators are not stripped.
        QTest::newRow("colon-separated fingerprint")
            << collectorAddress.toString() << 8786 << QStringLiteral("AA:").repeated(32).chopped(1) << token;
    }
    void refusesConfigurationsBeforeAnyTraffic()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, fingerprint);
        // Hides the file-wide token, so that the empty one of the first row is used.
        QFETCH(QString, token);

        // A peer listens where the refused address points, to show that nothing reaches it.
        const QHostAddress peerAddress =
            host == QLatin1String("192.0.2.77") || host == QLatin1String("172.32.0.3") ? QHostAddress(host)
                                                                                       : collectorAddress;
        FakeCollector collector(peerAddress);
        // 8786 in a row is exchanged for the port the fake really listens on, so a request sent to
        // the fake's address would reach it and be logged. 1023 is passed on unchanged, as it is
        // what that row checks.
        const CollectorConfiguration configuration{host, port == 8786 ? collector.port() : port, fingerprint,
                                                   true};
        QCOMPARE(failure(CollectorClient(configuration, token).status()), configurationMessage);
        QVERIFY(collector.requests().isEmpty());
    }

    void matchesAnUpperCaseFingerprint()
    {
        FakeCollector collector(collectorAddress);
        CollectorConfiguration configuration = collector.configuration();
        // The digits are the same and only their case differs, so the comparison must not depend
        // on it.
        configuration.fingerprint = configuration.fingerprint.toUpper();
        wait(CollectorClient(configuration, token).status());
        QCOMPARE(collector.requests().size(), 1);
    }

    // The pinned collector is replaced by another machine with a certificate
    // of its own: self-signed, or even one the system trusts. Neither gets a
    // single request, so the token never leaves.
    void refusesAnotherCertificateBeforeTheRequest_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("self-signed") << false;
        QTest::newRow("trusted by the system") << true;
    }
    void refusesAnotherCertificateBeforeTheRequest()
    {
        QFETCH(bool, trusted);
        // Only the fingerprint of this identity is used; no peer presents it.
        const TlsIdentity pinned = TlsIdentity::generate({collectorAddress.toString()});
        FakeCollector impostor(collectorAddress);
        CollectorConfiguration configuration = impostor.configuration();
        configuration.fingerprint = pinned.sha256Fingerprint();

        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        if (trusted) {
            QSslConfiguration trusting = previous;
            // As a CA the impostor's certificate passes the usual chain check, so the comparison
            // with the pinned fingerprint is what has to refuse it.
            trusting.addCaCertificate(impostor.identity().certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        QString message;
        bool certificateRefused = false;
        try {
            wait(CollectorClient(configuration, token).status());
        } catch (const DeviceHttpError& error) {
            // The kind matters: a connection that failed for another reason would leave the
            // request log empty too.
            certificateRefused = error.kind() == DeviceHttpError::Kind::certificate;
            message = error.message();
        }
        // Restored ahead of the checks, because a failing QVERIFY2 returns from the function at
        // once and the default configuration applies to the whole process.
        QSslConfiguration::setDefaultConfiguration(previous);

        QVERIFY2(certificateRefused, qPrintable(message));
        QVERIFY(!message.contains(token));
        QVERIFY(impostor.requests().isEmpty());
    }

    void acceptsOnlyStatus200_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("unauthorised") << 401;
        QTest::newRow("redirect, not followed") << 302;
        QTest::newRow("server error") << 500;
    }
    void acceptsOnlyStatus200()
    {
        QFETCH(int, status);
        FakeCollector collector(collectorAddress);
        // The target of the Location header; it is a working fake of its own, so a followed
        // redirect would show up in its log.
        FakeCollector elsewhere(Netns::secondDevice);
        const QByteArray location = QByteArray("https:/") + "/" + elsewhere.host().toUtf8() + ":" +
                                    QByteArray::number(elsewhere.port()) + "/v1/status";
        // A replaced answer skips the fake's token check, so each status is sent even though the
        // token is right.
        collector.setAnswer("/v1/status", {status, "{}", {{QByteArrayLiteral("Location"), location}}});
        QCOMPARE(failure(CollectorClient(collector.configuration(), token).status()), httpFailure(status));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // The cap is 16000000 bytes exactly; an answer beyond it reads as a failed request with its own status.
    void capsTheAnswer()
    {
        FakeCollector collector(collectorAddress);
        const CollectorClient client(collector.configuration(), token);
        // Two brackets with blanks between them, size bytes in all: for 5 that is a bracket, three
        // blanks and a bracket. It stays an empty JSON list however long it gets, so only the size
        // can make the answer fail. size must be at least 2.
        const auto padded = [](qsizetype size) {
            return QByteArray("[") + QByteArray(size - 2, ' ') + QByteArray("]");
        };
        collector.setAnswer("/v1/sources",
                            FakeCollector::reply(200, padded(CollectorClient::maximumAnswerBytes)));
        QVERIFY(wait(client.sources()).isEmpty());
        collector.setAnswer("/v1/sources",
                            FakeCollector::reply(200, padded(CollectorClient::maximumAnswerBytes + 1)));
        QCOMPARE(failure(client.sources()), httpFailure(200));
    }

    void decodesAnswersStrictly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        // serverID is x and not a UUID, so decoding does not insist on one.
        QTest::newRow("complete") << QByteArray(R"({"serverID":"x","started":1,"sources":{},"mqtt":false})")
                                  << true;
        // A missing mqtt has to fail the answer instead of reading as false.
        QTest::newRow("without mqtt") << QByteArray(R"({"serverID":"x","started":1,"sources":{}})") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
    }
    void decodesAnswersStrictly()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        FakeCollector collector(collectorAddress);
        collector.setAnswer("/v1/status", FakeCollector::reply(200, body));
        QCOMPARE(failure(CollectorClient(collector.configuration(), token).status()).isEmpty(), decodes);
    }
};

ENLUMO_TEST(CollectorClientTest)
#include "tst_CollectorClient.moc"
