/*
 * Drives a listening server over real TCP connections and compares what comes back, mostly byte
 * for byte. One server, filled and started in initTestCase, answers the request table and the
 * split, half-closed and garbage requests. Cases that restart, stop, fill up or time out a server
 * create their own, so the shared one stays usable. The rule for peer addresses is checked by a
 * static call without any connection.
 */
#include "RawHttpClient.h"
#include "services/PowerHTTPServer.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <vector>

using namespace std::chrono_literals;
using RawHttpClient::exchange;

namespace {

const QString token = QStringLiteral("q8Zr1vYt0WmBx3LcN5eK7uPa9sDf2gHj4kLm6nOp8Qs=");
// Globals of one file are initialised in the order they are defined, so this must stay below
// token.
const QByteArray tokenBytes = token.toUtf8();
const QByteArray body = "{\"day\":\"2024-06-15\",\"sources\":[{\"id\":\"Shelly:em\\/0\"}]}";

// The full expected reply. Tests compare it as a whole, so a changed header, a different header
// order or a wrong Content-Length fails them.
QByteArray response(const QByteArray& status, const QByteArray& content)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(content.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
           content;
}

// Each header in `headers` brings its own line end; the last "\r\n" here is the empty line that
// ends the request. With no headers the first line is followed directly by that empty line.
QByteArray request(const QByteArray& headers, const QByteArray& firstLine = "GET /v1/snapshot HTTP/1.1")
{
    return firstLine + "\r\n" + headers + "\r\n";
}

QByteArray valid(const QString& with = token)
{
    return request("Host: 127.0.0.1:8765\r\nAuthorization: Bearer " + with.toUtf8() + "\r\n");
}

// A valid request padded by a header to exactly `size` bytes.
QByteArray validOfSize(qsizetype size)
{
    // Everything but the padding takes 106 bytes: 102 in head and 4 in tail. A size of 8192
    // therefore gets 8086 times 'a'. The size must not be below 106, or there is no room for the
    // fixed parts.
    const QByteArray head =
        "GET /v1/snapshot HTTP/1.1\r\nAuthorization: Bearer " + tokenBytes + "\r\nX-Pad: ";
    const QByteArray tail = "\r\n\r\n";
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

// Looks at the status line only, so it works both before and after something was published.
bool served(quint16 port, const QString& with = token)
{
    return exchange(port, {valid(with)}).bytes.startsWith("HTTP/1.1 200 OK\r\n");
}

// Open, connected and still not closed by the server.
std::unique_ptr<QTcpSocket> idleConnection(quint16 port)
{
    // Sends nothing, so the server sees a client that never starts its request. The caller owns
    // the socket and keeps the connection open by holding it; null means that it did not connect.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(2000))
        return nullptr;
    return socket;
}

// Whether the server closed the connection within `within`, having sent nothing.
bool closedSilently(QTcpSocket& socket, std::chrono::milliseconds within)
{
    QElapsedTimer timer;
    timer.start();
    // Without a running event loop the socket notices a close only while it is being waited on.
    // Short waits keep the check of the time limit close.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < within.count())
        socket.waitForReadyRead(20);
    // Bytes received before the close stay readable after it, so an answer followed by a close is
    // told apart from a silent one.
    return socket.state() != QAbstractSocket::ConnectedState && socket.readAll().isEmpty();
}

} // namespace

class PowerHTTPServerTest : public QObject
{
    Q_OBJECT

    PowerHTTPServer m_server;
    // Chosen by the system, because start is called with port 0. It stays 0 when the server did
    // not come up.
    quint16 m_port = 0;

private slots:
    void initTestCase()
    {
        // Published before the start, so even the first request gets this body.
        m_server.publish(body);
        m_port = RawHttpClient::start(m_server, token);
        // When this fails, Qt Test runs none of the other cases in this class, so they can rely on
        // the port.
        QVERIFY(m_port != 0);
    }

    // Rows are grouped by expected status: accepted requests, then 400, 404 and 401. The table
    // holds no bodies because they follow from the status.
    void answersRequestTable_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("status");

        // Has no line end, so that rows can append to the value or place it anywhere among the
        // headers.
        const QByteArray bearer = "Authorization: Bearer " + tokenBytes;
        QTest::newRow("valid") << valid() << QByteArray("200 OK");
        QTest::newRow("HTTP/1.0, answered in 1.1")
            << request(bearer + "\r\n", "GET /v1/snapshot HTTP/1.0") << QByteArray("200 OK");
        QTest::newRow("header name in capitals")
            << request("AUTHORIZATION: Bearer " + tokenBytes + "\r\n") << QByteArray("200 OK");
        QTest::newRow("no space after the colon")
            << request("Authorization:Bearer " + tokenBytes + "\r\n") << QByteArray("200 OK");
        QTest::newRow("blanks around the value")
            << request("Authorization: \t Bearer " + tokenBytes + "  \t\r\n") << QByteArray("200 OK");
        // The two bytes are one no-break space in UTF-8. It is trimmed from the end of the value
        // just like a blank or tab, so the token still matches.
        QTest::newRow("trailing no-break space") << request(bearer + "\xC2\xA0\r\n") << QByteArray("200 OK");
        QTest::newRow("other headers around it")
            << request("Host: x\r\n" + bearer + "\r\nAccept: */*\r\n") << QByteArray("200 OK");
        // The bearer line stands between two empty lines. The request ends with an empty line as
        // it should, and the header counts although an earlier empty line came before it.
        QTest::newRow("header after the empty line")
            << request("", "GET /v1/snapshot HTTP/1.1\r\n\r\n" + bearer) << QByteArray("200 OK");
        // The limit is inclusive: 8192 bytes are still answered, one more is refused although the
        // request is otherwise valid.
        QTest::newRow("exactly 8192 bytes") << validOfSize(8192) << QByteArray("200 OK");

        QTest::newRow("8193 bytes") << validOfSize(8193) << QByteArray("400 Bad Request");
        QTest::newRow("not UTF-8") << request(bearer + "\r\nX-Name: \xFF\r\n")
                                   << QByteArray("400 Bad Request");
        QTest::newRow("overlong UTF-8")
            << request(bearer + "\r\nX-Name: \xC0\xAF\r\n") << QByteArray("400 Bad Request");
        // The bytes no longer end with the empty line. That makes the request malformed, although
        // everything before the extra bytes would be accepted alone.
        QTest::newRow("trailing bytes after the empty line") << valid() + "GET /v1/snapshot HTTP/1.1\r\n"
                                                             << QByteArray("400 Bad Request");
        QTest::newRow("a body after the empty line") << valid() + "{}" << QByteArray("400 Bad Request");

        // The token is right in this row and a known path is asked for, yet a wrong method gets
        // the same 404 as a wrong path.
        QTest::newRow("POST") << request(bearer + "\r\n", "POST /v1/snapshot HTTP/1.1")
                              << QByteArray("404 Not Found");
        QTest::newRow("method in lower case")
            << request(bearer + "\r\n", "get /v1/snapshot HTTP/1.1") << QByteArray("404 Not Found");
        QTest::newRow("HEAD") << request(bearer + "\r\n", "HEAD /v1/snapshot HTTP/1.1")
                              << QByteArray("404 Not Found");
        QTest::newRow("query string")
            << request(bearer + "\r\n", "GET /v1/snapshot?x=1 HTTP/1.1") << QByteArray("404 Not Found");
        QTest::newRow("trailing slash")
            << request(bearer + "\r\n", "GET /v1/snapshot/ HTTP/1.1") << QByteArray("404 Not Found");
        QTest::newRow("absolute URI") << request(bearer + "\r\n", "GET http://127.0.0.1/v1/snapshot HTTP/1.1")
                                      << QByteArray("404 Not Found");
        QTest::newRow("two spaces") << request(bearer + "\r\n", "GET  /v1/snapshot HTTP/1.1")
                                    << QByteArray("404 Not Found");
        QTest::newRow("HTTP/2") << request(bearer + "\r\n", "GET /v1/snapshot HTTP/2")
                                << QByteArray("404 Not Found");
        // Without a token this could also be a 401. The 404 shows that the request line is judged
        // before the authorization.
        QTest::newRow("other path without a token")
            << request("", "GET /v1/status HTTP/1.1") << QByteArray("404 Not Found");
        // Lines end only at "\r\n". The bare line feeds stay inside the first line, which then
        // holds the bearer text too and is no longer the expected one.
        QTest::newRow("bare line feeds inside")
            << QByteArray("GET /v1/snapshot HTTP/1.1\n" + bearer + "\n\r\n\r\n")
            << QByteArray("404 Not Found");
        // The mark is valid UTF-8, so this is not a 400; it becomes part of the first line, which
        // then no longer starts with GET.
        QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + valid() << QByteArray("404 Not Found");

        QTest::newRow("no authorization") << request("Host: x\r\n") << QByteArray("401 Unauthorized");
        // Same length as the real token, with only the last character changed.
        QTest::newRow("wrong token") << valid(token.chopped(1) + "A") << QByteArray("401 Unauthorized");
        QTest::newRow("token with one more character")
            << valid(token + "A") << QByteArray("401 Unauthorized");
        // Exactly one authorization line is accepted. A second one is refused even when both carry
        // the right token.
        QTest::newRow("two correct authorization lines")
            << request(bearer + "\r\n" + bearer + "\r\n") << QByteArray("401 Unauthorized");
        // The space belongs to the name, so this is not taken for the authorization header.
        QTest::newRow("space before the colon")
            << request("Authorization : Bearer " + tokenBytes + "\r\n") << QByteArray("401 Unauthorized");
        QTest::newRow("scheme in lower case")
            << request("Authorization: bearer " + tokenBytes + "\r\n") << QByteArray("401 Unauthorized");
        // Blanks are dropped only at the two ends of the value. Between scheme and token there
        // must be exactly one space.
        QTest::newRow("two spaces before the token")
            << request("Authorization: Bearer  " + tokenBytes + "\r\n") << QByteArray("401 Unauthorized");
        QTest::newRow("token without scheme")
            << request("Authorization: " + tokenBytes + "\r\n") << QByteArray("401 Unauthorized");
        QTest::newRow("basic scheme")
            << request("Authorization: Basic " + tokenBytes + "\r\n") << QByteArray("401 Unauthorized");
        QTest::newRow("empty value") << request("Authorization:\r\n") << QByteArray("401 Unauthorized");
    }
    void answersRequestTable()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, status);
        const RawHttpClient::Reply reply = exchange(m_port, {sent});
        // False would mean that the wait of three seconds ran out first, so a right answer on a
        // connection left open still fails.
        QVERIFY(reply.closed);
        QCOMPARE(reply.bytes, response(status, status == "200 OK" ? body : QByteArray("{}")));
    }

    void servesEmptyObjectUntilFirstPublish()
    {
        // A server of its own, because the shared one already has a body.
        PowerHTTPServer server;
        const quint16 port = RawHttpClient::start(server, token);
        QCOMPARE(exchange(port, {valid()}).bytes, response("200 OK", "{}"));
        server.publish(body);
        QCOMPARE(exchange(port, {valid()}).bytes, response("200 OK", body));
        // The bytes outlive a restart.
        QVERIFY(RawHttpClient::start(server, token, false, port) == port);
        QCOMPARE(exchange(port, {valid()}).bytes, response("200 OK", body));
    }

    void answersOnlyOnceTheEmptyLineArrives()
    {
        const QByteArray whole = valid();
        // The pieces join up to the whole request: 2 + 15 + 20 + (size - 38) + 1 = size. The cuts
        // fall inside the method, before "HTTP/1.1", inside the Host value and before the last
        // line feed, so no piece but the last completes the empty line.
        const QList<QByteArray> chunks{whole.left(2), whole.mid(2, 15), whole.mid(17, 20),
                                       whole.mid(37, whole.size() - 38), whole.right(1)};
        const RawHttpClient::Reply reply = exchange(m_port, chunks, {.pause = 40ms});
        QCOMPARE(reply.bytes, response("200 OK", body));

        // Nothing comes back while the empty line is still missing.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(whole.chopped(1));
        QVERIFY(socket.waitForBytesWritten(1000));
        // Three of the four bytes "\r\n\r\n" have arrived by now. Silence for 300 ms shows that
        // they are not taken for the end.
        QVERIFY(!socket.waitForReadyRead(300));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        socket.write(whole.right(1));
        QVERIFY(socket.waitForReadyRead(2000));
    }

    void peerEndingItsSide()
    {
        // Before the empty line: closed without an answer.
        RawHttpClient::Reply reply =
            exchange(m_port, {request("Authorization: Bearer " + tokenBytes + "\r\n").chopped(2)},
                     {.halfClose = true});
        // The default wait of three seconds is shorter than the five an incomplete request may
        // stay open, so this close comes from the peer ending its side and not from the time
        // limit.
        QVERIFY(reply.closed);
        QCOMPARE(reply.bytes, QByteArray());
        // After a whole request: still answered.
        reply = exchange(m_port, {valid()}, {.halfClose = true});
        QCOMPARE(reply.bytes, response("200 OK", body));
    }

    void restartEndsConnectionsAndTheOldToken()
    {
        PowerHTTPServer server;
        auto log = std::make_shared<RawHttpClient::StatusLog>();
        const quint16 port = RawHttpClient::start(server, token, false, 0, log);
        QVERIFY(port != 0);
        const auto idle = idleConnection(port);
        QVERIFY(idle);

        const QString rotated = QStringLiteral("Xb7pQ2rS9tU4vW1xY6zA3bC8dE5fG0hI2jK7lM4nO1o=");
        // Calling start on a running server restarts it. Asking for the same port again also shows
        // that the old listener let go of it.
        QCOMPARE(RawHttpClient::start(server, rotated, false, port, log), port);
        QVERIFY(closedSilently(*idle, 2000ms));
        QCOMPARE(exchange(port, {valid(token)}).bytes, response("401 Unauthorized", "{}"));
        QVERIFY(served(port, rotated));
        const QString ready = QStringLiteral("HTTP aktiv · nur dieser Rechner · Port %1").arg(port);
        // The text may arrive after the port was reported, hence the retry. Comparing the whole
        // list also shows that the restart reports nothing between the two ready texts.
        QTRY_COMPARE(log->texts(), QStringList({ready, ready}));
    }

    void stopEndsEverything()
    {
        PowerHTTPServer server;
        auto log = std::make_shared<RawHttpClient::StatusLog>();
        const quint16 port = RawHttpClient::start(server, token, false, 0, log);
        const auto idle = idleConnection(port);
        QVERIFY(idle);
        server.stop();
        QVERIFY(closedSilently(*idle, 2000ms));
        QVERIFY(!exchange(port, {valid()}).connected);
        server.stop(); // harmless when stopped
        // Gives a late status text time to arrive, so that the count below would notice one.
        QTest::qWait(50);
        // Only the text from the start: neither call of stop reports anything.
        QCOMPARE(log->texts().size(), 1);
    }

    void portHeldByAnotherProgram()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        const quint16 held = other.serverPort();
        PowerHTTPServer server;
        auto log = std::make_shared<RawHttpClient::StatusLog>();
        // The helper returns 0 both for a reported port 0 and when no port is reported within five
        // seconds, so either way of failing passes here.
        QCOMPARE(RawHttpClient::start(server, token, false, held, log), quint16(0));
        QTRY_COMPARE(log->texts().size(), 1);
        QVERIFY2(log->texts().front().startsWith(QStringLiteral("HTTP konnte nicht starten: ")),
                 qPrintable(log->texts().front()));
        // Something must follow the fixed words, so the user sees a reason.
        QVERIFY(log->texts().front().size() > QStringLiteral("HTTP konnte nicht starten: ").size());
        // Nothing of ours listens there.
        other.close();
        QVERIFY(!exchange(held, {valid()}).connected);
    }

    void connectionCapAndLifetime()
    {
        // Short enough to wait for, long enough for the steps on the connection cap to finish
        // first. Those steps check that less than 1000 ms have passed.
        constexpr auto lifetime = 1500ms;
        PowerHTTPServer server(lifetime);
        server.publish(body);
        const quint16 port = RawHttpClient::start(server, token);
        // Started before the first connection opens, so no connection can be older than this timer
        // says.
        QElapsedTimer sinceOpened;
        sinceOpened.start();
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < PowerHTTPServer::maximumConnections; ++i) {
            idle.push_back(idleConnection(port));
            QVERIFY(idle.back());
        }

        // The 17th is closed at once, long before any lifetime ends.
        const RawHttpClient::Reply refused = exchange(port, {valid()}, {.wait = 1000ms});
        QVERIFY(refused.closed);
        QCOMPARE(refused.bytes, QByteArray());
        QVERIFY(sinceOpened.elapsed() < 1000);

        // One of the 16 finishing frees a place.
        idle.back()->write(valid());
        // The server closes after its answer. The bytes received before that can still be read in
        // the next line.
        QVERIFY(idle.back()->waitForDisconnected(1000));
        QCOMPARE(idle.back()->readAll(), response("200 OK", body));
        idle.pop_back();
        // 15 idle connections remain, so this request takes the sixteenth place.
        QVERIFY(served(port));

        // The lifetime closes the idle ones, silently, and the server serves again.
        for (const auto& socket : idle)
            QVERIFY(closedSilently(*socket, 3000ms));
        // Leaves 100 ms of slack below the lifetime of 1500 ms. An earlier close would mean that
        // something other than the lifetime ended them.
        QVERIFY(sinceOpened.elapsed() >= 1400);
        std::vector<std::unique_ptr<QTcpSocket>> fresh;
        // Takes 15 places and leaves one for the request below. If any expired connection still
        // held its place, that request would be refused.
        for (int i = 0; i < PowerHTTPServer::maximumConnections - 1; ++i)
            fresh.push_back(idleConnection(port));
        QVERIFY(served(port));
    }

    // The one check on the real clock.
    void incompleteRequestIsClosedAfterFiveSeconds()
    {
        // Built without a lifetime, so the default applies.
        PowerHTTPServer server;
        const quint16 port = RawHttpClient::start(server, token);
        QElapsedTimer timer;
        timer.start();
        const RawHttpClient::Reply reply =
            exchange(port, {"GET /v1/snapshot HTTP/1.1\r\nAuthorization: Bearer " + tokenBytes + "\r\n"},
                     {.wait = 8000ms});
        QVERIFY(reply.closed);
        QCOMPARE(reply.bytes, QByteArray());
        // A band around five seconds: a little less for timer inaccuracy, more for a busy machine.
        QVERIFY2(timer.elapsed() >= 4700 && timer.elapsed() < 6500,
                 qPrintable(QString::number(timer.elapsed())));
    }

    void oversizedAndMalformedRequestsLeaveItServing()
    {
        // Far more than a request may have, without an empty line.
        exchange(m_port, {QByteArray(4 << 20, 'x')}, {.wait = 2000ms});
        QVERIFY(served(m_port));

        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator random(14);
        for (int i = 0; i < 200; ++i) {
            // The upper bound is exclusive: lengths run from 1 to 599, far below the size limit.
            QByteArray garbage(random.bounded(1, 600), Qt::Uninitialized);
            for (char& c : garbage)
                c = char(random.bounded(256));
            // The added empty line completes the request, so the server has to judge it instead of
            // waiting for more.
            const RawHttpClient::Reply reply = exchange(m_port, {garbage + "\r\n\r\n"});
            QVERIFY(reply.closed);
            // Random bytes are either malformed or lack the one accepted first line. A 401 or 200
            // would mean that such a line was let through.
            QVERIFY2(reply.bytes.startsWith("HTTP/1.1 400 ") || reply.bytes.startsWith("HTTP/1.1 404 "),
                     reply.bytes.left(40).constData());
        }
        QVERIFY(served(m_port));
    }

    void peerRule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("other loopback") << "127.8.9.10" << true;
        QTest::newRow("10/8") << "10.0.0.1" << true;
        QTest::newRow("172.16") << "172.16.0.1" << true;
        QTest::newRow("172.20") << "172.20.1.2" << true;
        QTest::newRow("172.31") << "172.31.255.255" << true;
        QTest::newRow("192.168") << "192.168.1.5" << true;
        QTest::newRow("172.15") << "172.15.0.1" << false;
        QTest::newRow("172.32") << "172.32.0.1" << false;
        QTest::newRow("192.169") << "192.169.0.1" << false;
        QTest::newRow("link-local") << "169.254.1.1" << false;
        QTest::newRow("public") << "8.8.8.8" << false;
        QTest::newRow("documentation") << "192.0.2.2" << false;
        QTest::newRow("IPv6 loopback") << "::1" << false;
        QTest::newRow("IPv4-mapped private") << "::ffff:192.168.1.5" << false;
        QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << false;
        QTest::newRow("unique local IPv6") << "fd00::2" << false;
        QTest::newRow("no address") << "" << false;
    }
    void peerRule()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(PowerHTTPServer::acceptsPeer(QHostAddress(address)), accepted);
    }
};

ENLUMO_TEST(PowerHTTPServerTest)
#include "tst_PowerHTTPServer.moc"
