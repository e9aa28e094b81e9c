/*
 * Drives the device HTTP client against a local peer and pins down its limits: size caps,
 * timeouts, certificate checks and the German sentences of its errors. A test sets up answers on
 * the peer, sends through small helpers that wait for the client's task, and then looks at the
 * response, the DeviceHttpError or the requests the peer recorded. An HTTP error status counts as
 * a response; exceptions are for exchanges that fail or are refused. The message tests need Qt's
 * German catalogue installed before the first of them runs.
 */
#include "platform/DeviceHttpClient.h"
#include "platform/QtTranslations.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslError>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Turns the asynchronous call into a blocking one. A failed exchange surfaces here as a thrown
// DeviceHttpError, which failure() and message() build on.
DeviceHttpClient::Response get(DeviceHttpClient& client, const QUrl& url,
                               QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    return TestSupport::wait(client.get(url, std::move(headers)));
}

// For exchanges that must fail. If one succeeds there is no kind to return, and QFAIL can't be
// used in a function that returns a value, so qFatal ends the whole test program.
DeviceHttpError::Kind failure(DeviceHttpClient& client, const QUrl& url)
{
    try {
        get(client, url);
    } catch (const DeviceHttpError& error) {
        return error.kind();
    }
    qFatal("no failure");
}

// Counterpart of failure() for the text, with the same end if the exchange succeeds.
QString message(DeviceHttpClient& client, const QUrl& url)
{
    try {
        get(client, url);
    } catch (const DeviceHttpError& error) {
        return error.message();
    }
    qFatal("no failure");
}

} // namespace

class DeviceHttpClientTest : public QObject
{
    Q_OBJECT

private slots:
    void answersWithAnyStatusAndNeverFollowsRedirects()
    {
        // TLS is the peer's default and has to be switched off for plain HTTP.
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false});
        peer.serve("/status", 200, "{\"ok\":true}");
        LocalHttpPeer::Response redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", "/elsewhere"}};
        peer.serve("/moved", redirect);
        // Served so that following the redirect would work: the status would then be 200 instead
        // of 302, and the path would appear among the recorded requests.
        peer.serve("/elsewhere", 200, "followed");
        LocalHttpPeer::Response cookie;
        cookie.headers = {{"Set-Cookie", "session=abc; Path=/"}};
        peer.serve("/cookie", cookie);

        DeviceHttpClient client;
        const auto ok = get(client, peer.url(QStringLiteral("/status")), {{"Authorization", "Basic eDp5"}});
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.body, QByteArray("{\"ok\":true}"));
        // The peer's record is searched by lower-case names, though the header was sent as
        // "Authorization". value(0) gives an empty request if none arrived, so the comparison
        // fails without reading past the end.
        QCOMPARE(peer.requests().value(0).headers.value("authorization"), QByteArray("Basic eDp5"));

        const auto moved = get(client, peer.url(QStringLiteral("/moved")));
        QCOMPARE(moved.status, 302);
        QCOMPARE(moved.header("location"), QByteArray("/elsewhere"));
        // Nothing was served under this path. The 404 comes back as an ordinary response and
        // throws nothing.
        QCOMPARE(get(client, peer.url(QStringLiteral("/missing"))).status, 404);

        // A cookie set by one answer is never sent back.
        get(client, peer.url(QStringLiteral("/cookie")));
        get(client, peer.url(QStringLiteral("/status")));
        // The last request is the one for /status, sent after the cookie arrived. Path=/ covers
        // it, so a client that kept cookies would have sent this one along.
        QVERIFY(!peer.requests().last().headers.contains("cookie"));
        for (const auto& request : peer.requests())
            QVERIFY(request.path != "/elsewhere");
    }

    void capsTheAnswerWhileReading()
    {
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false});
        peer.serve("/big", 200, QByteArray(4096, 'x'));
        peer.serve("/fits", 200, QByteArray(1024, 'x'));
        // The limit itself is still allowed: 4096 bytes are refused, exactly 1024 pass.
        DeviceHttpClient client(DeviceHttpClient::Options{.maxBodyBytes = 1024});
        QCOMPARE(failure(client, peer.url(QStringLiteral("/big"))), DeviceHttpError::Kind::tooLarge);
        QCOMPARE(get(client, peer.url(QStringLiteral("/fits"))).body.size(), 1024);

        // The refusal names the status of the answer it cut off.
        peer.serve("/missing-big", 404, QByteArray(4096, 'x'));
        // failure() returns only the kind, so the error is caught here to read its status too.
        // Going over the limit decides the kind, even with a 404.
        try {
            get(client, peer.url(QStringLiteral("/missing-big")));
            QFAIL("no failure");
        } catch (const DeviceHttpError& error) {
            QCOMPARE(error.kind(), DeviceHttpError::Kind::tooLarge);
            QCOMPARE(error.status(), 404);
        }
    }

    // Refusing an answer while it streams in once tore the reply down under
    // Qt's feet: a crash or a hang in most runs.
    void refusingALargeAnswerMidwayLeavesNothingBehind()
    {
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false});
        // One byte more than the limit below, so by the count of bytes read the cap is passed only
        // at the very end of a large body.
        peer.serve("/big", 200, QByteArray(1000001, ' '));
        for (int i = 0; i < 20; ++i) {
            // A new client each round is destroyed right after its refusal, which gives anything
            // left over from the broken-off reply twenty chances to show.
            DeviceHttpClient client(DeviceHttpClient::Options{.maxBodyBytes = 1000000});
            QCOMPARE(failure(client, peer.url(QStringLiteral("/big"))), DeviceHttpError::Kind::tooLarge);
        }
    }

    void timesOutASilentPeerBeforeTheWholeExchangeEnds()
    {
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false});
        peer.serve("/silent", 200, "{}", 3000);
        // The answer is held back for 3000 ms and the whole exchange may take 10000. Ending within
        // 2000 ms therefore leaves only the idle limit of 200 ms as the cause.
        DeviceHttpClient client(DeviceHttpClient::Options{.timeoutMs = 10000, .idleTimeoutMs = 200});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failure(client, peer.url(QStringLiteral("/silent"))), DeviceHttpError::Kind::timeout);
        QVERIFY(clock.elapsed() < 2000);
    }

    void timesOutTheWholeExchange()
    {
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false});
        peer.serve("/slow", 200, "{}", 2000);
        // Only the limit for the whole exchange is shortened. The bound of 1500 ms lies below the
        // 2000 ms the peer waits, so the client must have given up by itself.
        DeviceHttpClient client(DeviceHttpClient::Options{.timeoutMs = 200});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failure(client, peer.url(QStringLiteral("/slow"))), DeviceHttpError::Kind::timeout);
        QVERIFY(clock.elapsed() < 1500);
    }

    void refusedConnectionIsAConnectionFailure()
    {
        quint16 port = 0;
        {
            // Leaving the block destroys the peer and frees its port. The number is then known to
            // have no listener, and connecting is refused at once instead of running into a
            // timeout.
            LocalHttpPeer closed(LocalHttpPeer::Options{.tls = false});
            port = closed.port();
        }
        DeviceHttpClient client;
        QCOMPARE(failure(client, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))),
                 DeviceHttpError::Kind::connection);
    }

    void pinnedCertificate()
    {
        LocalHttpPeer peer;
        peer.serve("/v1/status", 200, "{}");
        const QByteArray pin = peer.identity().sha256Fingerprint().toLatin1();

        // The pin alone is enough for a self-signed certificate...
        DeviceHttpClient pinned(DeviceHttpClient::Options{.pinnedSha256 = pin});
        QCOMPARE(get(pinned, peer.url(QStringLiteral("/v1/status"))).status, 200);

        // ...and another certificate is refused before any request is sent, even a trusted one.
        const TlsIdentity other = TlsIdentity::generate();
        // A chain check alone would accept this peer, so the refusal has to come from the pin: a
        // pin is not overruled by a trusted certificate.
        DeviceHttpClient wrongPin(
            DeviceHttpClient::Options{.pinnedSha256 = other.sha256Fingerprint().toLatin1(),
                                      .trustedCertificates = {peer.identity().certificate}});
        // Forgets the request of the accepted call above, so the empty list below speaks for
        // wrongPin alone.
        peer.clearRequests();
        QCOMPARE(failure(wrongPin, peer.url(QStringLiteral("/v1/status"))),
                 DeviceHttpError::Kind::certificate);
        QVERIFY(peer.requests().isEmpty());

        // Without a pin the usual chain check holds.
        DeviceHttpClient unpinned;
        QCOMPARE(failure(unpinned, peer.url(QStringLiteral("/v1/status"))),
                 DeviceHttpError::Kind::certificate);
        // A self-signed certificate is its own issuer, so listing it as trusted completes the
        // chain.
        DeviceHttpClient trusting(
            DeviceHttpClient::Options{.trustedCertificates = {peer.identity().certificate}});
        QCOMPARE(get(trusting, peer.url(QStringLiteral("/v1/status"))).status, 200);
    }

    void postsABody()
    {
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false});
        peer.serve("/rpc", 200, "{}");
        DeviceHttpClient client;
        // The answer is ignored; what counts is the method and the body as they reached the peer.
        TestSupport::wait(client.send("POST", peer.url(QStringLiteral("/rpc")),
                                      {{"Content-Type", "application/json"}}, "{\"id\":1}"));
        QCOMPARE(peer.requests().value(0).method, QByteArray("POST"));
        QCOMPARE(peer.requests().value(0).body, QByteArray("{\"id\":1}"));
    }
};

ENLUMO_TEST(DeviceHttpClientTest)

// The sentences of failed exchanges, with Qt's reasons in German as the
// application shows them.
class DeviceHttpMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    // The next test builds its expected text from Qt's own strings. Without the catalogue both
    // sides could be English and still agree, so a missing one has to stop the class here.
    void initTestCase() { QVERIFY2(QtTranslations::installGerman(), "Qt's German catalogue is missing"); }

    void namePeerAndJoinQtsReasonOnce_data()
    {
        QTest::addColumn<int>("peer");
        // Preposition and article depend on the gender of the noun ("zum Gerät", "zur Cloud"), so
        // the whole phrase is compared, not just the name of the peer.
        QTest::addColumn<QString>("towards");
        QTest::newRow("device") << int(DeviceHttpClient::Peer::device) << QStringLiteral("zum Gerät");
        QTest::newRow("hub") << int(DeviceHttpClient::Peer::hub) << QStringLiteral("zum Hub");
        QTest::newRow("cloud") << int(DeviceHttpClient::Peer::cloud) << QStringLiteral("zur Cloud");
        QTest::newRow("server") << int(DeviceHttpClient::Peer::server) << QStringLiteral("zum Server");
    }
    void namePeerAndJoinQtsReasonOnce()
    {
        QFETCH(int, peer);
        QFETCH(QString, towards);
        DeviceHttpClient client(DeviceHttpClient::Options{.peer = DeviceHttpClient::Peer(peer)});

        // A refused certificate is told by Qt's German text of its fault,
        // without Qt's own handshake sentence before it.
        LocalHttpPeer untrusted;
        untrusted.serve("/", 200, "{}");
        // The client has neither a pin nor a trusted certificate, so the peer's self-signed one is
        // refused. Passing both texts to one arg() call fills the places in a single pass, and a
        // percent sign in Qt's text can't be taken for another place.
        QCOMPARE(message(client, untrusted.url(QStringLiteral("/"))),
                 QStringLiteral("Die sichere Verbindung %1 wurde abgelehnt: %2.")
                     .arg(towards, QSslError(QSslError::SelfSignedCertificate).errorString()));

        quint16 port = 0;
        {
            LocalHttpPeer closed(LocalHttpPeer::Options{.tls = false});
            port = closed.port();
        }
        // Asks the installed catalogue for the reason, so the test doesn't depend on the exact
        // German wording Qt ships.
        QCOMPARE(message(client, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))),
                 QStringLiteral("Keine Verbindung %1: %2.")
                     .arg(towards, QCoreApplication::translate("QHttp", "Connection refused")));
    }

    // A port that speaks no TLS, hangs up during the handshake or refuses
    // it: one German sentence, never Qt's text that repeats its own clause and ends
    // in the TLS library's English and code. The codes stay those the
    // update's retry and message go by.
    void tlsFailuresInOneGermanSentence_data()
    {
        // Chooses between download() and get(): both must report a failed handshake with the same
        // sentences and codes.
        QTest::addColumn<bool>("download");
        QTest::addColumn<int>("misfit");
        QTest::addColumn<int>("peer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const auto plain = int(LocalHttpPeer::Misfit::plainHttp);
        const auto hangUp = int(LocalHttpPeer::Misfit::hangUp);
        QTest::newRow("plain HTTP, device")
            << false << plain << int(DeviceHttpClient::Peer::device) << -1200
            << "Die sichere Verbindung zum Gerät wurde abgelehnt: Das Gerät antwortet nicht über TLS.";
        QTest::newRow("hang-up, device")
            << false << hangUp << int(DeviceHttpClient::Peer::device) << -1005
            << "Die sichere Verbindung zum Gerät wurde abgelehnt: Das Gerät hat die Verbindung beim "
               "Aufbau der Verschlüsselung getrennt.";
        // Here the peer is also the subject of the second clause, so its article changes as well:
        // "Das Gerät", "Der Hub", "Die Cloud".
        QTest::newRow("hang-up, hub")
            << false << hangUp << int(DeviceHttpClient::Peer::hub) << -1005
            << "Die sichere Verbindung zum Hub wurde abgelehnt: Der Hub hat die Verbindung beim Aufbau der "
               "Verschlüsselung getrennt.";
        // Shares the code -1200 with the plain HTTP rows, so the sentence is what tells the two
        // apart; a hang-up has -1005 with either call.
        QTest::newRow("alert, cloud")
            << false << int(LocalHttpPeer::Misfit::alert) << int(DeviceHttpClient::Peer::cloud) << -1200
            << "Die sichere Verbindung zur Cloud wurde abgelehnt: Die Cloud hat den Aufbau der "
               "Verschlüsselung abgebrochen.";
        QTest::newRow("plain HTTP, download")
            << true << plain << int(DeviceHttpClient::Peer::server) << -1200
            << "Die sichere Verbindung zum Server wurde abgelehnt: Der Server antwortet nicht über TLS.";
        QTest::newRow("hang-up, download")
            << true << hangUp << int(DeviceHttpClient::Peer::server) << -1005
            << "Die sichere Verbindung zum Server wurde abgelehnt: Der Server hat die Verbindung beim "
               "Aufbau der Verschlüsselung getrennt.";
    }
    void tlsFailuresInOneGermanSentence()
    {
        QFETCH(bool, download);
        QFETCH(int, misfit);
        QFETCH(int, peer);
        QFETCH(int, code);
        // Hides the helper message() inside this test. The error is caught by hand below, which
        // gives access to its code as well as its text.
        QFETCH(QString, message);
        LocalHttpPeer misfitting(
            LocalHttpPeer::Options{.tls = false, .misfit = LocalHttpPeer::Misfit(misfit)});
        DeviceHttpClient client(DeviceHttpClient::Options{.peer = DeviceHttpClient::Peer(peer)});
        // Created outside the try block so that the folder outlasts the download; its destructor
        // removes whatever was written there.
        const QTemporaryDir folder;
        try {
            if (download)
                TestSupport::wait(client.download(misfitting.url(QStringLiteral("/Enlumo.tar.xz")),
                                                  folder.filePath(QStringLiteral("download.tmp"))));
            else
                get(client, misfitting.url(QStringLiteral("/v1/status")));
            QFAIL("no failure");
        } catch (const DeviceHttpError& error) {
            QCOMPARE(error.message(), message);
            QCOMPARE(error.code(), code);
        }
    }
};
ENLUMO_TEST(DeviceHttpMessagesTest)
#include "tst_DeviceHttpClient.moc"
