/*
 * Runs the engine over the real bridge against a virtual meter in a process of its own, from first
 * pairing to reconnecting after a restart. The engine's events are collected in a list, and the
 * test polls that list with time-outs until an expected state or measurement turns up. Two engines
 * work one after the other on the same folder; the first must have stopped and been destroyed
 * before the second opens it, while the meter keeps running throughout.
 */
#include "core/ConnectionSecrets.h"
#include "core/HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/matter/MatterBridge.h"
#include "platform/matter/MatterBridgeFactory.h"
#include "sources/matter/MatterEngine.h"
#include "sources/matter/MatterFiles.h"
#include "sources/matter/MatterKeychain.h"
#include "support/Await.h"
#include "support/HiddenNode.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The virtual energy meter of the tests, a Matter device of its own process.
class Meter
{
public:
    // Filled by start from the meter's first output line. The test uses "manual", the pairing
    // code, and "paa", a certificate in Base64.
    QJsonObject details;

    bool start()
    {
        // The meter's error output goes straight to the test's own, while standard output stays
        // reserved for the line of JSON read below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(MatterBridge::runtime(),
                        {QStringLiteral("--no-warnings"),
                         QStringLiteral(ENLUMO_SOURCE_DIR "/tests/support/matter-meter/meter.mjs"),
                         QStringLiteral("--passcode"), QStringLiteral("20202021"),
                         QStringLiteral("--discriminator"), QStringLiteral("3840"), QStringLiteral("--port"),
                         QStringLiteral("5540")});
        if (!m_process.waitForStarted(30000))
            return false;
        QByteArray line;
        QDeadlineTimer deadline(120000);
        // Waiting in steps of one second lets the loop notice a meter that has exited, instead of
        // sitting out the whole 120 s. Output may arrive in pieces, so it is collected until a
        // line break is there.
        while (!line.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (m_process.waitForReadyRead(1000))
                line += m_process.readAllStandardOutput();
        }
        details = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
        // A meter that never printed its line leaves details empty, so this one check also covers
        // the time-out and an early exit.
        return !details.value(QStringLiteral("manual")).toString().isEmpty();
    }

    ~Meter()
    {
        // Asks the process to end first and kills it only after 10 s. The last wait gives a killed
        // process time to go, as the port is fixed and a next meter would need it.
        m_process.closeWriteChannel();
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// An engine over the real bridge, recording its events.
struct Engine
{
    // Guards events, which the engine's callback fills while the test reads. Lock and list are
    // declared before the engine and so are destroyed after it: a callback during the engine's
    // shutdown still finds them.
    mutable QMutex lock;
    QList<MatterEvent::Any> events;
    std::unique_ptr<MatterEngine> engine;

    Engine(const QString& folder)
    {
        MatterEngine::Options options;
        options.folder = folder;
        // Captured by value in the factory function, because the options are moved into the engine
        // and this constructor is long over if the function is called later.
        const QString cache = folder + QStringLiteral("/attribute-cache.json");
        options.factory = [cache] {
            MatterBridgeFactory::Options factory;
            factory.cacheFile = cache;
            // The meter is a test device, so the bridge has to accept test certificates. Its root
            // still has to be installed as trust in the test.
            factory.allowTestCertificates = true;
            return std::make_unique<MatterBridgeFactory>(std::move(factory));
        };
        engine = std::make_unique<MatterEngine>(
            [this](MatterEvent::Any event) {
                // The controller's states and errors, for the log of a failed run.
                if (const auto* state = std::get_if<MatterEvent::State>(&event))
                    qInfo("state: %s", qPrintable(state->text));
                else if (const auto* error = std::get_if<MatterEvent::Error>(&event))
                    qInfo("error: %s", qPrintable(error->text));
                QMutexLocker locker(&lock);
                events.append(std::move(event));
            },
            std::move(options));
    }

    // Returns a copy, so the searches below run without holding the lock and do not hold up the
    // callback.
    QList<MatterEvent::Any> all() const
    {
        QMutexLocker locker(&lock);
        return events;
    }

    // Searches the whole record and not just the latest state, so a state that was replaced
    // between two polls is still found. For the same reason a text seen once stays seen for the
    // life of this Engine.
    bool sawState(const QString& text) const
    {
        for (const MatterEvent::Any& event : all())
            if (const auto* state = std::get_if<MatterEvent::State>(&event); state && state->text == text)
                return true;
        return false;
    }

    QStringList errors() const
    {
        QStringList texts;
        for (const MatterEvent::Any& event : all())
            if (const auto* error = std::get_if<MatterEvent::Error>(&event))
                texts.append(error->text);
        return texts;
    }

    // The newest endpoint list's entry with both a power and an energy value.
    std::optional<MatterEndpoint> measured() const
    {
        const QList<MatterEvent::Any> list = all();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (const auto* endpoints = std::get_if<MatterEvent::Endpoints>(&*it)) {
                for (const MatterEndpoint& endpoint : endpoints->endpoints)
                    if (endpoint.watts && endpoint.importedKWh)
                        return endpoint;
                // Only the newest list counts. If it has no complete entry the search ends here,
                // even when an older list had one, so outdated values are not taken for current
                // ones.
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
};

} // namespace

// The controller against a real Matter device: commissioned through the
// bridge onto our own fabric, read, and found again after a restart from the
// keys kept in the Secret Service. Runs only inside a network namespace of
// its own, where mDNS stays on loopback. The machine's own Node.js is hidden
// behind one as old as Debian 12's: the bridge and the meter run on the
// runtime pinned in the bridge's packages.
class MatterEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions too, so a machine without the bridge or
        // the namespace reports a skip and not a failure.
        if (const std::optional<QString> reason = MatterBridge::unavailableReason())
            QSKIP(qPrintable(QStringLiteral("Matter backend not installed: ") + *reason));
        if (qEnvironmentVariable("MATTER_MDNS_NETWORKINTERFACE") != QStringLiteral("lo"))
            QSKIP("not inside the test's network namespace");
        // Asked for before the machine's Node.js is hidden, so that the comparison below can show
        // that hiding it does not change the choice.
        const QString pinned = MatterBridge::runtime();
        if (pinned.contains(QStringLiteral("/node_modules/node-linux-"))) {
            m_hidden = std::make_unique<TestSupport::HiddenNode>();
            if (m_hidden->active()) {
                if (const QString machine = QStandardPaths::findExecutable(QStringLiteral("node"));
                    !machine.isEmpty()) {
                    QProcess version;
                    version.start(machine, {QStringLiteral("--version")});
                    QVERIFY(version.waitForFinished(10000));
                    QCOMPARE(version.readAllStandardOutput().trimmed(), QByteArray("v18.19.0"));
                }
                QCOMPARE(MatterBridge::runtime(), pinned);
            } else {
                qInfo("the machine's Node.js stays visible: %s", qPrintable(m_hidden->failure()));
            }
        } else {
            qInfo("no pinned Node.js runtime; running on %s", qPrintable(pinned));
        }
        // An identity left in the Secret Service by an earlier run would otherwise be found, and
        // the test is meant to begin without one.
        TestSupport::wait(ConnectionSecrets::remove(MatterKeychain::serviceName, QStringLiteral("identity")));
    }

    void commissionReadAndRestart()
    {
        // Declared before the meter and the engines and so destroyed last: the folder outlives
        // everything that writes to it.
        QTemporaryDir data;
        const QString folder = data.path() + QStringLiteral("/Matter");
        Meter meter;
        QVERIFY2(meter.start(), "the virtual meter did not start");
        const QByteArray paa =
            QByteArray::fromBase64(meter.details.value(QStringLiteral("paa")).toString().toLatin1());
        QVERIFY(!paa.isEmpty());

        std::uint64_t node = 0;
        {
            Engine first(folder);
            // The meter's root certificate is not among any real trust, so it is installed by
            // hand, and before the start.
            first.engine->installTrust(MatterTrust{QDateTime::currentDateTimeUtc(), {paa}});
            first.engine->start();
            QTRY_VERIFY2_WITH_TIMEOUT(
                first.sawState(QStringLiteral("Controller läuft · Geräte werden verbunden")),
                qPrintable(first.errors().join(u'\n')), 120000);
            first.engine->pair(QStringLiteral("Zähler Werkstatt"),
                               meter.details.value(QStringLiteral("manual")).toString());
            QTRY_VERIFY2_WITH_TIMEOUT(
                first.sawState(QStringLiteral("Gerät gekoppelt · Energieattribute werden geprüft")),
                qPrintable(first.errors().join(u'\n')), 120000);
            QTRY_VERIFY2_WITH_TIMEOUT(first.measured().has_value(), qPrintable(first.errors().join(u'\n')),
                                      120000);
            const MatterEndpoint endpoint = *first.measured();
            // Remembered beyond this block, to recognise the same device in the second run.
            node = endpoint.nodeID;
            QCOMPARE(endpoint.status, QStringLiteral("Verbunden · aktuelle Berichte"));
            QVERIFY(endpoint.clusters.contains(144u) && endpoint.clusters.contains(145u));
            QVERIFY(endpoint.importedKWh->value >= 0);

            // The values reach the latest file; the nodes file has the device.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/latest.json")), 30000);
            const QList<MatterNode> nodes =
                MatterFiles::decodeNodes(AtomicFile::read(folder + QStringLiteral("/devices.json")));
            QCOMPARE(nodes.size(), 1);
            QCOMPARE(nodes[0].id, node);
            QCOMPARE(nodes[0].name, QStringLiteral("Zähler Werkstatt"));

            // The first save after a launch records the measured endpoint in the history.
            QTRY_VERIFY_WITH_TIMEOUT(
                !HistoryDatabase(data.path()).entries(QStringLiteral("Matter")).isEmpty(), 30000);
            const HistoryDatabase::Entry day =
                HistoryDatabase(data.path()).entries(QStringLiteral("Matter")).first();
            QVERIFY(day.path.startsWith(QStringLiteral("Matter/history-")));
            QVERIFY(HistoryDatabase(data.path()).read(day.path).contains(QByteArray::number(node)));

            // Waiting for the stopped state lets the first controller finish before its engine is
            // destroyed and the stored records are checked.
            first.engine->stop();
            QTRY_VERIFY_WITH_TIMEOUT(
                first.sawState(QStringLiteral("Controller gestoppt; Kopplungen bleiben gespeichert")), 60000);
            QVERIFY2(first.errors().isEmpty(), qPrintable(first.errors().join(u'\n')));
        }
        // The fabric's records went to the Secret Service, listed by their keys.
        QVERIFY(MatterKeychain().read(QStringLiteral("identity")));
        const std::optional<QByteArray> index = MatterKeychain().storageData(MatterBridgeFactory::indexKey);
        QVERIFY(index && !QJsonDocument::fromJson(*index).array().isEmpty());
        QVERIFY(QFile::exists(folder + QStringLiteral("/attribute-cache.json")));

        // A new run (as after a restart of the application) finds the device
        // with the stored keys, without commissioning.
        Engine second(folder);
        second.engine->start();
        // has_value comes first because the other two conditions dereference the result. The
        // status is compared as well, so values alone do not pass as a restored connection.
        QTRY_VERIFY2_WITH_TIMEOUT(second.measured().has_value() && second.measured()->nodeID == node &&
                                      second.measured()->status ==
                                          QStringLiteral("Verbunden · aktuelle Berichte"),
                                  qPrintable(second.errors().join(u'\n')), 180000);
        second.engine->stop();
        QTRY_VERIFY_WITH_TIMEOUT(
            second.sawState(QStringLiteral("Controller gestoppt; Kopplungen bleiben gespeichert")), 60000);
    }

    void cleanupTestCase() { m_hidden.reset(); }

private:
    std::unique_ptr<TestSupport::HiddenNode> m_hidden;
};

ENLUMO_TEST(MatterEndToEndTest)
#include "tst_MatterEndToEnd.moc"
