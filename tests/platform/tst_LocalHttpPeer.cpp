/*
 * Checks the test server itself, using a real QNetworkAccessManager as client. Fixed answers are
 * registered with serve() or computed by a handler, then fetched, and the peer's own log of
 * requests is compared with what was sent. TLS is on unless the options turn it off, so a client
 * has to be given the peer's configuration to get through.
 */
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

namespace {

struct Answer
{
    QNetworkReply::NetworkError error;
    int status;
    QByteArray body;
};

Answer fetch(const QUrl& url, const std::optional<QSslConfiguration>& trust)
{
    // Declared before the reply so that it is destroyed after it: the manager is the reply's
    // parent and would otherwise delete it a second time.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (trust)
        request.setSslConfiguration(*trust);
    std::unique_ptr<QNetworkReply> reply(TestSupport::awaitReply(manager.get(request)));
    // Without an HTTP answer the status attribute is empty and becomes 0, so a status of 0 goes
    // with a failed connection.
    return {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->readAll()};
}

} // namespace

// The peer every network client is tested against.
class LocalHttpPeerTest : public QObject
{
    Q_OBJECT

private slots:
    void servesBytesPerPathOverTrustedTls()
    {
        LocalHttpPeer peer;
        peer.serve("/fronius.json", 200, "{\"a\":1}");
        peer.serve("/broken", 503, "down");
        // The query is not part of the registered path, yet the answer is found: lookup goes by
        // path alone, while the log below keeps both forms.
        const Answer ok = fetch(peer.url(QStringLiteral("/fronius.json?x=1")), peer.clientConfiguration());
        QCOMPARE(ok.error, QNetworkReply::NoError);
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.body, QByteArray("{\"a\":1}"));

        const Answer down = fetch(peer.url(QStringLiteral("/broken")), peer.clientConfiguration());
        QCOMPARE(down.status, 503);
        QCOMPARE(fetch(peer.url(QStringLiteral("/other")), peer.clientConfiguration()).status, 404);

        const auto requests = peer.requests();
        // The 503 and the 404 are logged too, which makes three with the first fetch.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, QByteArray("/fronius.json"));
        QCOMPARE(requests[0].target, QByteArray("/fronius.json?x=1"));
    }

    void untrustedCertificateIsRefused()
    {
        LocalHttpPeer peer;
        peer.serve("/x", 200, "{}");
        // With std::nullopt the client keeps its default trust, which does not include the peer's
        // certificate, so the handshake ends before any HTTP status exists.
        QCOMPARE(fetch(peer.url(QStringLiteral("/x")), std::nullopt).error,
                 QNetworkReply::SslHandshakeFailedError);
    }

    void delaysTheAnswer()
    {
        LocalHttpPeer peer;
        peer.serve("/slow", 200, "{}", 300);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fetch(peer.url(QStringLiteral("/slow")), peer.clientConfiguration()).status, 200);
        // The limit lies 20 ms below the 300 ms delay, leaving room for a timer that fires a
        // little early.
        QVERIFY(clock.elapsed() >= 280);
    }

    void plainHttpAndHandlers()
    {
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false});
        peer.setHandler([](const LocalHttpPeer::Request& request) {
            // The header is sent as X-Probe and read as x-probe, so the echo also shows that the
            // case of the name does not matter.
            return LocalHttpPeer::Response{201, request.headers.value("x-probe"), {}, 0};
        });
        QNetworkAccessManager manager;
        QNetworkRequest request(peer.url(QStringLiteral("/rpc")));
        request.setRawHeader("X-Probe", "echo");
        std::unique_ptr<QNetworkReply> reply(
            TestSupport::awaitReply(manager.post(request, QByteArray("body"))));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->readAll(), QByteArray("echo"));
        QCOMPARE(peer.requests().value(0).body, QByteArray("body"));
    }
};

ENLUMO_TEST(LocalHttpPeerTest)
#include "tst_LocalHttpPeer.moc"
