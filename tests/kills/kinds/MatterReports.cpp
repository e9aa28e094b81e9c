// The Matter engine's latest values and their history batches, saved by the
// engine itself after a scripted device's reports. The controller's identity
// lives in the keychain: run under tests/support/with-secret-service.
#include "FileKinds.h"
#include "core/HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "sources/matter/MatterEngine.h"
#include "sources/matter/MatterFiles.h"
#include "sources/matter/ScriptedMatter.h"

#include <QEventLoop>
#include <QFile>
#include <mutex>

namespace {

using FileKinds::require;

// The scripted descriptor, the reports sent on save and the endpoint expected on load all use
// these same numbers, so a change here keeps the two sides in step.
constexpr std::uint16_t endpointNumber = 1;
constexpr std::uint32_t powerCluster = 144;
constexpr std::uint32_t energyCluster = 145;
const QList<std::uint32_t> clusters{powerCluster, energyCluster};

// One second per version keeps every save within the roots' week and on one day.
const QDateTime base(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

// The engine gets this subfolder, while the load opens the history database one level up, in
// "data".
QString matterFolder(const QString& folder)
{
    return folder + QStringLiteral("/data/Matter");
}

// An engine over the scripted backend that keeps what it reports.
struct Engine
{
    // Members are destroyed in reverse order, so the engine goes first, while the event list,
    // lock, clock and backend it works with still exist. Keep the engine declared last.
    ScriptedMatter backend;
    // A clock that moves only when told to. It starts at base plus the version in seconds, so
    // version 3 reports at 08:00:03, the time endpointOf() expects.
    std::shared_ptr<ManualTiming> timing;
    // Guards the event list, which the engine's callback appends to and only() reads.
    std::mutex lock;
    QList<MatterEvent::Any> events;
    std::unique_ptr<MatterEngine> engine;

    // Without the backend the factory stays unset, which is enough for reading a stored folder.
    // The drain at the end means the events of the engine's load can be read as soon as the
    // constructor returns.
    Engine(const QString& folder, int version, bool withBackend)
        : timing(std::make_shared<ManualTiming>(base.addSecs(version)))
    {
        MatterEngine::Options options;
        if (withBackend)
            options.factory = backend.maker();
        options.folder = matterFolder(folder);
        options.timing = timing;
        engine = std::make_unique<MatterEngine>(
            [this](MatterEvent::Any event) {
                const std::lock_guard guard(lock);
                events.append(std::move(event));
            },
            options);
        drain();
    }

    // Until every step queued so far has run on the engine's thread.
    void drain()
    {
        QObject context;
        QEventLoop loop;
        engine->drain(&context, [&loop] { loop.quit(); });
        loop.exec();
    }
    // Each answer of the backend is one more queued step: drain until it holds.
    void until(const std::function<bool()>& condition, const QString& what)
    {
        // The condition is tested before the first drain and again after each one, so it may
        // itself act, as the report calls below do. After 100 drains without success the wait
        // fails instead of hanging.
        for (int round = 0; !condition(); ++round) {
            require(round < 100, QStringLiteral("the engine never got to: %1").arg(what));
            drain();
        }
    }

    // Copies the events of one type in order of arrival: the first comes from the load, the last
    // is the newest. Callers hold a copy and need no lock.
    template <typename T> QList<T> only()
    {
        const std::lock_guard guard(lock);
        QList<T> found;
        for (const MatterEvent::Any& event : events) {
            if (const T* typed = std::get_if<T>(&event))
                found.append(*typed);
        }
        return found;
    }
    void requireNoError()
    {
        const QList<MatterEvent::Error> errors = only<MatterEvent::Error>();
        // The message is built even when the check passes, so first() must not be reached on an
        // empty list.
        require(errors.isEmpty(), errors.isEmpty() ? QString() : errors.first().text);
    }
};

// The endpoint as version n left it: its n-th report, n W and n kWh.
MatterEndpoint endpointOf(std::uint64_t node, int version, const QString& status)
{
    // Both values carry the same time. Version 3 gives 3 W and 3 kWh at 08:00:03. The status is a
    // parameter because a history batch and freshly loaded values carry different texts.
    MatterEndpoint endpoint(node, endpointNumber, clusters, status);
    const MatterValue value{double(version), base.addSecs(version)};
    endpoint.watts = value;
    endpoint.importedKWh = value;
    return endpoint;
}

const QString reporting = QStringLiteral("Verbunden · aktuelle Berichte");

const FileKinds::Registration matterLatest{{
    QStringLiteral("matter-latest"),
    [](const QString& folder, int version) {
        Engine engine(folder, version, true);
        engine.requireNoError();
        const QList<MatterEvent::Nodes> loaded = engine.only<MatterEvent::Nodes>();
        require(!loaded.isEmpty(), QStringLiteral("the engine loaded no devices"));
        // Stored devices decide this, not the version number: a folder without a device is paired,
        // whatever version is being saved.
        const bool first = loaded.last().nodes.isEmpty();
        if (first) {
            // Within the week the engine accepts, for every version to come.
            engine.engine->installTrust(MatterTrust{base, {QByteArray("der-root")}});
        } else {
            // The scripted backend is new in each run and knows nothing of an earlier pairing, so
            // the fabric has to be scripted before the start.
            engine.backend.edit(
                [](ScriptedMatter::Script& script) { script.fabrics = QList<std::uint64_t>{1}; });
        }
        const auto describe = [&](std::uint64_t node) {
            engine.backend.edit([node](ScriptedMatter::Script& script) {
                script.descriptors[node] = {ScriptedMatter::serverList(endpointNumber, clusters)};
            });
        };
        std::uint64_t node = 0;
        // A known device is described before the engine starts. A new one has no id until pairing,
        // so its description follows there, before commissioning completes.
        if (!first) {
            node = loaded.last().nodes.first().id;
            describe(node);
        }
        engine.engine->start();
        engine.until([&] { return !engine.only<MatterEvent::State>().isEmpty(); }, QStringLiteral("a start"));
        engine.requireNoError();
        require(engine.only<MatterEvent::State>().last().running,
                QStringLiteral("not started: %1").arg(engine.only<MatterEvent::State>().last().text));
        if (first) {
            // Commissioned as the user would: the engine writes the device first.
            engine.engine->pair(QStringLiteral("Zähler"), QStringLiteral("MT:Y.K9042C00KA0648G00"));
            engine.until([&] { return engine.only<MatterEvent::Nodes>().last().nodes.size() == 1; },
                         QStringLiteral("a paired device"));
            node = engine.only<MatterEvent::Nodes>().last().nodes.first().id;
            describe(node);
            engine.backend.sessionEstablished();
            engine.backend.commissioningComplete(std::nullopt, node);
        }
        // The subscription's key is node, endpoint and cluster: node 5 gives "5:1:144" for power.
        const QString where = QStringLiteral("%1:%2:").arg(node).arg(endpointNumber);
        // Version 3 sends 3000 mW, which endpointOf() expects back as 3 W.
        const MatterDataValue milliwatts = MatterDataValue::unsignedInteger(std::uint64_t(version) * 1000);
        // The report is tried again until the backend takes it, and the wait ends there, so the
        // value is delivered once.
        engine.until(
            [&] {
                return engine.backend.report(
                    where + QString::number(powerCluster),
                    {ScriptedMatter::attribute(endpointNumber, powerCluster, 8, milliwatts)});
            },
            QStringLiteral("the power subscription"));
        // Version 3 sends 3000000 here, which must come back as 3 kWh.
        engine.until(
            [&] {
                return engine.backend.report(
                    where + QString::number(energyCluster),
                    {ScriptedMatter::attribute(endpointNumber, energyCluster, 1,
                                               ScriptedMatter::energy(std::uint64_t(version) * 1000000))});
            },
            QStringLiteral("the energy subscription"));
        // Lets the engine take in both reports before the clock moves on to the save.
        engine.drain();
        // The engine's own delayed save, then everything it queued.
        engine.timing->advance(MatterEngine::saveDelay);
        engine.drain();
        engine.requireNoError();
        require(QFile::exists(matterFolder(folder) + QStringLiteral("/latest.json")),
                QStringLiteral("no latest values saved"));
    },
    [](const QString& folder) {
        // As the next start reads the folder: the engine's own load.
        Engine engine(folder, 0, false);
        engine.requireNoError();
        // If no device list arrived, value(0) yields an empty one, and the check below reports 0
        // devices.
        const QList<MatterNode> nodes = engine.only<MatterEvent::Nodes>().value(0).nodes;
        require(nodes.size() == 1, QStringLiteral("%1 devices stored").arg(nodes.size()));
        const std::uint64_t node = nodes.first().id;

        HistoryDatabase database(folder + QStringLiteral("/data"));
        require(database.integrity() == QLatin1String("ok"), QStringLiteral("history database not sound"));
        QList<QList<MatterEndpoint>> batches;
        for (const HistoryDatabase::Entry& entry : database.entries(QStringLiteral("Matter"))) {
            QList<QByteArray> lines = database.read(entry.path).split('\n');
            // Each batch is a line ending in a newline, so splitting "a\nb\n" leaves an empty last
            // piece. Anything else there is a line cut short.
            require(lines.takeLast().isEmpty(), QStringLiteral("an unfinished history line"));
            for (const QByteArray& line : lines)
                batches.append(MatterFiles::decodeEndpoints(line));
        }
        // The number of batches is the version, since each save adds one. A lost or doubled batch
        // shifts those after it, and the comparison with version i + 1 fails.
        const int version = int(batches.size());
        for (int i = 0; i < version; ++i)
            require(batches[i] == QList<MatterEndpoint>{endpointOf(node, i + 1, reporting)},
                    QStringLiteral("history batch %1 is not its version").arg(i + 1));

        const QList<MatterEndpoint> latest = engine.only<MatterEvent::Endpoints>().value(0).endpoints;
        const QString loadedStatus = QStringLiteral("Lokaler Datenstand · noch nicht verbunden");
        // The history goes first: the latest values are its last batch or one behind.
        require(latest == QList<MatterEndpoint>{endpointOf(node, version, loadedStatus)} ||
                    latest == QList<MatterEndpoint>{endpointOf(node, version - 1, loadedStatus)},
                QStringLiteral("the latest values are neither batch %1 nor the one before").arg(version));
        return version;
    },
    {QStringLiteral("data/Matter/devices.json"), QStringLiteral("data/Matter/latest.json"),
     QStringLiteral("data/Matter/trust.json"), QStringLiteral("data/history.sqlite3"),
     QStringLiteral("data/history.sqlite3-wal"), QStringLiteral("data/history.sqlite3-shm"),
     QStringLiteral("data/history.sqlite3-journal")},
}};

} // namespace
