/*
 * Points the certificate probe at a TLS peer, at a port without a listener and at a server that
 * stays silent. Success yields the leaf's SHA-256 digest; both failures yield an empty array and
 * no exception.
 */
#include "platform/CertificateProbe.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;
using TestSupport::wait;

namespace {

const QString loopback = QStringLiteral("127.0.0.1");

} // namespace

class CertificateProbeTest : public QObject
{
    Q_OBJECT

private slots:
    // Self-signed or trusted by the system alike: the digest of the leaf, and
    // not one request byte for the peer.
    void takesTheLeafDigestBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("self-signed") << false;
        QTest::newRow("trusted by the system") << true;
    }
    void takesTheLeafDigestBeforeAnyRequest()
    {
        QFETCH(bool, trusted);
        LocalHttpPeer peer;
        // The default configuration holds for the whole process. It is put back right after the
        // probe, before an assertion can return early and leave the added authority to later
        // tests.
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        if (trusted) {
            QSslConfiguration trusting = previous;
            trusting.addCaCertificate(peer.identity().certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        const QByteArray digest = wait(CertificateProbe::leafSha256(loopback, peer.port(), 8s));
        QSslConfiguration::setDefaultConfiguration(previous);

        QCOMPARE(digest, peer.identity().sha256Fingerprint().toLatin1());
        // Gives a late request 100 ms to arrive; checked at once, the list might be empty only
        // because it is too early.
        QTest::qWait(100);
        QVERIFY(peer.requests().isEmpty());
    }

    void nothingListeningGivesNoDigest()
    {
        quint16 port = 0;
        {
            LocalHttpPeer closed;
            port = closed.port();
        }
        QCOMPARE(wait(CertificateProbe::leafSha256(loopback, port, 8s)), QByteArray());
    }

    // A server that accepts and never speaks TLS.
    void aSilentServerEndsAtTheDeadline()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(wait(CertificateProbe::leafSha256(loopback, silent.serverPort(), 300ms)), QByteArray());
        // Wide enough for a slow machine, yet below the 8 s deadline of the other tests, so the
        // 300 ms given here must have counted.
        QVERIFY(clock.elapsed() < 5000);
    }
};

ENLUMO_TEST(CertificateProbeTest)
#include "tst_CertificateProbe.moc"
