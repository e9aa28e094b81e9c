/*
 * Fetches a document over plain HTTP from a peer that listens at a private address, as a device
 * client would.
 */
#include "platform/DeviceHttpClient.h"
#include "platform/NetworkAddress.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"

#include <QTest>

// A device client meets a peer at a private address inside the test's own
// network namespace.
class PrivatePeerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Outside the namespace the address does not exist on this machine; failing here stops
        // QtTest from going on to the request.
        if (!TestSupport::Netns::active())
            QFAIL("runs only through tests/support/in-netns");
    }

    void devicePeerAtAPrivateAddress()
    {
        using namespace TestSupport;
        const QHostAddress address = Netns::device;
        QVERIFY(NetworkAddress::isLocalIPv4(address.toString()));
        // Port 80 is required because the URL below names no port. Its literal address must stay
        // equal to Netns::device.
        LocalHttpPeer peer(LocalHttpPeer::Options{.tls = false, .address = address, .port = 80});
        peer.serve("/shelly", 200, "{\"gen\":2}");
        DeviceHttpClient client;
        const auto answer = wait(client.get(QUrl(QStringLiteral("http://10.77.0.3/shelly"))));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("{\"gen\":2}"));
    }
};

ENLUMO_TEST(PrivatePeerTest)
#include "tst_PrivatePeer.moc"
