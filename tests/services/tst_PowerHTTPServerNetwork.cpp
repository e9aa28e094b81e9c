/*
 * Checks who gets an answer from a server opened to the home network, and on which addresses a
 * server listens at all. Each row or mode starts a server of its own on a port chosen by the
 * system, then connects to it from a chosen source address.
 */
#include "RawHttpClient.h"
#include "services/PowerHTTPServer.h"
#include "support/TestRegistry.h"

#include <QTest>

using RawHttpClient::exchange;

// Runs inside a network namespace of its own (tests/services/in-private-network)
// whose loopback carries the addresses below, so the listener sees peers from
// the home network without anything leaving this machine.
namespace {

const QString token = QStringLiteral("q8Zr1vYt0WmBx3LcN5eK7uPa9sDf2gHj4kLm6nOp8Qs=");

QByteArray valid()
{
    return "GET /v1/snapshot HTTP/1.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n";
}

} // namespace

class PowerHTTPServerNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt calls init before every test function and data row, so outside the namespace each one
        // is skipped instead of failing on addresses that do not exist.
        if (!qEnvironmentVariableIsSet("ENLUMO_PRIVATE_NETWORK"))
            QSKIP("needs the network namespace of in-private-network");
    }

    void homeNetworkServesPrivatePeersOnly_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("answered");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("10.") << "10.77.0.3" << true;
        QTest::newRow("172.16.") << "172.16.0.3" << true;
        QTest::newRow("172.20.") << "172.20.0.3" << true;
        QTest::newRow("172.31.") << "172.31.0.3" << true;
        QTest::newRow("192.168.") << "192.168.77.3" << true;
        QTest::newRow("172.15.") << "172.15.0.3" << false;
        QTest::newRow("172.32.") << "172.32.0.3" << false;
        QTest::newRow("192.169.") << "192.169.0.3" << false;
        QTest::newRow("169.254.") << "169.254.7.3" << false;
        QTest::newRow("public") << "192.0.2.77" << false;
    }
    void homeNetworkServesPrivatePeersOnly()
    {
        QFETCH(QString, peer);
        QFETCH(bool, answered);
        PowerHTTPServer server;
        const quint16 port = RawHttpClient::start(server, token, true);
        QVERIFY(port != 0);
        const QHostAddress address(peer);
        // The table address serves as both target and source, so the server sees exactly this
        // peer.
        const RawHttpClient::Reply reply = exchange(address, port, {valid()}, {.from = address});
        // Holds for refused peers too: the connection is first established, then closed by the
        // server.
        QVERIFY(reply.connected);
        QVERIFY(reply.closed);
        if (answered)
            QVERIFY(reply.bytes.startsWith("HTTP/1.1 200 OK\r\n"));
        else
            QCOMPARE(reply.bytes, QByteArray());
    }

    void listensOnIPv4Only()
    {
        for (const bool lan : {false, true}) {
            PowerHTTPServer server;
            const quint16 port = RawHttpClient::start(server, token, lan);
            QVERIFY(port != 0);
            // Must fail in both modes, so opening to the home network does not add IPv6.
            QVERIFY(!exchange(QHostAddress(QHostAddress::LocalHostIPv6), port, {valid()}).connected);
            // Loopback only: the machine's other addresses are not listened on.
            const QHostAddress home(QStringLiteral("192.168.77.3"));
            // Connecting succeeds exactly when lan is set: refused in the first round, accepted in
            // the second.
            QCOMPARE(exchange(home, port, {valid()}, {.from = home}).connected, lan);
        }
    }
};

ENLUMO_TEST(PowerHTTPServerNetworkTest)
#include "tst_PowerHTTPServerNetwork.moc"
