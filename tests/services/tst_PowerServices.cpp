/*
 * Runs the service object together with a real HTTP server, stored settings, the keychain and
 * files on disk. Settings are written before the object is made, and nothing listens until load
 * has been awaited. From then on the cases compare what the object says about itself with what a
 * client receives over HTTP and what was stored.
 */
#include "core/ConnectionSecrets.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "services/PowerServices.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

quint16 freePort()
{
    // Port 0 lets the system pick an unused one. The probe closes on return, which frees that
    // number for the server under test.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Answer
{
    // Stays 0 when no HTTP answer came, because a missing status attribute converts to 0.
    int status = 0;
    QByteArray body;
};

Answer askSnapshot(quint16 port, const QString& token)
{
    QNetworkAccessManager manager;
    // A proxy set up on the machine must not get between the test and the loopback address.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/snapshot").arg(port)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Declared after the manager and so destroyed before it. The manager owns its replies and
    // would otherwise delete this one first.
    std::unique_ptr<QNetworkReply> reply(TestSupport::awaitReply(manager.get(request)));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// Waits until the server reported that it listens.
bool waitForActive(PowerServices& services)
{
    // Compares only the beginning, since the text goes on with the reach and the port. The wait
    // keeps the event loop running.
    return QTest::qWaitFor([&] { return services.status().startsWith(QStringLiteral("HTTP aktiv")); }, 5000);
}

std::unique_ptr<PowerServices> makeServices(const QString& container)
{
    return std::make_unique<PowerServices>(std::make_unique<PowerHTTPServer>(), container);
}

} // namespace

// Runs against a real Secret Service (tests/support/with-secret-service).
class PowerServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void settingsAndPortRules()
    {
        TestSupport::useFreshHome();
        QCOMPARE(makeServices({})->port(), 8765);
        Settings::open()->setValue(QStringLiteral("http.port"), 0);
        // A stored 0 counts as not set and gives the default port again.
        QCOMPARE(makeServices({})->port(), 8765);
        Settings::open()->setValue(QStringLiteral("http.port"), 80);
        auto services = makeServices({});
        // A stored port below 1024 is still shown as it is; it is refused only when applied while
        // switched on.
        QCOMPARE(services->port(), 80);
        QCOMPARE(services->status(), QStringLiteral("HTTP ausgeschaltet"));

        // Switched on with a bad port or without a token: nothing is saved or started.
        services->setEnabled(true);
        // 1023 and 65536 lie just outside the range. 8080 lies inside it and fails only because
        // load never ran and there is no token. The wide type matters: 65536 would wrap to 0 in 16
        // bits.
        for (qint64 port : {1023, 65536, 8080}) {
            services->setPort(port);
            services->apply();
            QCOMPARE(services->status(),
                     QStringLiteral("Port muss 1024–65535 sein; API-Schlüssel erforderlich."));
        }
        QVERIFY(!Settings::open()->contains(QStringLiteral("http.enabled")));

        services->setEnabled(false);
        services->setLan(true);
        services->apply();
        QCOMPARE(services->status(), QStringLiteral("HTTP ausgeschaltet"));
        auto settings = Settings::open();
        QCOMPARE(settings->value(QStringLiteral("http.enabled")).toBool(), false);
        QCOMPARE(settings->value(QStringLiteral("http.lan")).toBool(), true);
        // The last setPort was 8080, yet 80 is still stored: applying while switched off saves the
        // switch and the lan choice but leaves the port alone.
        QCOMPARE(settings->value(QStringLiteral("http.port")).toInt(), 80);
    }

    void tokenIsMadeOnceServedAndRotated()
    {
        TestSupport::useFreshHome();
        const quint16 port = freePort();
        {
            auto settings = Settings::open();
            settings->setValue(QStringLiteral("http.enabled"), true);
            settings->setValue(QStringLiteral("http.port"), port);
        }
        auto services = makeServices(TestSupport::sandboxRoot() + QStringLiteral("/container-a"));
        QCOMPARE(services->status(), QStringLiteral("HTTP ausgeschaltet")); // nothing starts by itself
        TestSupport::wait(services->load());
        const QString token = services->token();
        // 32 random bytes in base64: 11 groups of 4 characters, the last one padded, make 44.
        QCOMPARE(token.size(), 44);
        QCOMPARE(QByteArray::fromBase64(token.toLatin1()).size(), 32);
        QVERIFY(waitForActive(*services));
        QCOMPARE(askSnapshot(port, token).status, 200);
        QCOMPARE(askSnapshot(port, QStringLiteral("falsch")).status, 401);

        // The keychain keeps it: a second start reads the same token.
        services.reset();
        auto again = makeServices(TestSupport::sandboxRoot() + QStringLiteral("/container-a"));
        TestSupport::wait(again->load());
        QCOMPARE(again->token(), token);
        QVERIFY(waitForActive(*again));

        // Two rotations asked at once run one.
        auto first = again->rotateToken();
        // True as soon as the call returns, before anything is awaited, so the second call below
        // meets a rotation still under way.
        QVERIFY(again->rotatingToken());
        TestSupport::wait(again->rotateToken());
        TestSupport::wait(std::move(first));
        QVERIFY(!again->rotatingToken());
        QVERIFY(again->token() != token);
        QCOMPARE(again->token().size(), 44);
        // The server takes over the new token some time after the rotation ends, so ask until it
        // is accepted. Only then does the 401 for the old one mean anything.
        QVERIFY(QTest::qWaitFor([&] { return askSnapshot(port, again->token()).status == 200; }, 5000));
        QCOMPARE(askSnapshot(port, token).status, 401);
        const auto stored = TestSupport::wait(
            ConnectionSecrets::loadData(PowerServices::tokenService, PowerServices::tokenAccount));
        // The token kept in the keychain must be the one being served, or the next start would
        // bring back another.
        QCOMPARE(stored, std::optional<QByteArray>(again->token().toUtf8()));
    }

    void publishWritesTheFileServesTheBytesAndThrottlesReloads()
    {
        TestSupport::useFreshHome();
        const quint16 port = freePort();
        {
            auto settings = Settings::open();
            settings->setValue(QStringLiteral("http.enabled"), true);
            settings->setValue(QStringLiteral("http.port"), port);
        }
        const QString container = TestSupport::sandboxRoot() + QStringLiteral("/container-b");
        auto services = makeServices(container);
        TestSupport::wait(services->load());
        QVERIFY(waitForActive(*services));

        const QDateTime start(QDate(2024, 5, 10), QTime(12, 5), Qt::UTC);
        TestSupport::wait(services->publish(SnapshotInputs{}, start));
        const QString file = container + QStringLiteral("/snapshot.json");
        QVERIFY(services->snapshot());
        QCOMPARE(AtomicFile::read(file), services->snapshot()->toJson());
        QCOMPARE(askSnapshot(port, services->token()).body, services->snapshot()->toJson());
        // The time is shown in local time: 12:05 UTC reads 14:05 only in a zone two hours ahead,
        // which the test therefore needs.
        QCOMPARE(services->widgetStatus(), QStringLiteral("Widget-Daten gespeichert: 14:05"));
        QCOMPARE(AtomicFile::read(services->reloadMarker()), QByteArray("2024-05-10T12:05:00.000Z"));

        TestSupport::wait(services->publish(SnapshotInputs{}, start.addSecs(120)));
        // Two minutes after the last reload is too soon, so the marker keeps its old time.
        QCOMPARE(AtomicFile::read(services->reloadMarker()), QByteArray("2024-05-10T12:05:00.000Z"));
        TestSupport::wait(services->publish(SnapshotInputs{}, start.addSecs(300)));
        // Exactly 300 seconds after the marked reload is enough. The interval counts from that
        // reload and not from the publish in between, which was only 180 seconds ago.
        QCOMPARE(AtomicFile::read(services->reloadMarker()), QByteArray("2024-05-10T12:10:00.000Z"));
    }

    void unusableContainerIsReportedAfterTheHandOver()
    {
        TestSupport::useFreshHome();
        // A plain file stands where a parent folder would be needed, so the container below it
        // cannot be created.
        const QString blocker = TestSupport::sandboxRoot() + QStringLiteral("/not-a-folder");
        AtomicFile::write(blocker, "x");
        auto services = makeServices(blocker + QStringLiteral("/container"));
        TestSupport::wait(services->publish(SnapshotInputs{}));
        // The snapshot is kept although its file could not be written.
        QVERIFY(services->snapshot());
        QCOMPARE(services->widgetStatus(), QStringLiteral("Gemeinsamer Widget-Container nicht verfügbar"));
    }
};

ENLUMO_TEST(PowerServicesTest)
#include "tst_PowerServices.moc"
