// The core stores: insights settings, connection settings, the live and
// local feed caches, the local backup, recovery and the history database.
#include "FileKinds.h"
#include "core/HistoryDatabase.h"
#include "core/LocalBackup.h"
#include "core/Sqlite.h"
#include "core/child/HistoryTicks.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "feeds/LiveData.h"
#include "feeds/LocalData.h"
#include "feeds/Parser.h"
#include "insights/InsightsDisk.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <memory>

namespace {

using FileKinds::require;

const QString data = QStringLiteral("home/.local/share/Enlumo/");

QStringList inData(std::initializer_list<const char*> names)
{
    QStringList globs;
    for (const char* name : names)
        globs.append(data + QLatin1String(name));
    return globs;
}

// A filler whose length changes with the version, so a torn write is no whole one.
QString filler(int version, int spread)
{
    return QString(version % spread + 1, QLatin1Char('x'));
}

// A file kept with its one-step backup: the backup holds version n-1 (none
// after the first save) or n.
void requireBackup(const QString& path, int version, const std::function<QByteArray(int)>& bytesOf)
{
    FileKinds::requireBackupBytes(path, version, version > 1 ? version - 1 : -1, bytesOf);
}

// Connection settings: "connections.json" with its backup, read as the launch does.

ConnectionSettings connectionsOf(int version)
{
    ConnectionSettings settings;
    settings.urls.insert(
        QStringLiteral("house"),
        QStringLiteral("https://feeds.example/house/%1/%2").arg(version).arg(filler(version, 90)));
    settings.appleTVName = QStringLiteral("Wohnzimmer %1").arg(version);
    settings.appleTVAddress = filler(version, 150);
    return settings;
}

const FileKinds::Registration connectionPreferences{{
    QStringLiteral("connection-preferences"),
    [](const QString&, int version) {
        const QString directory = Paths::dataDirectory();
        QDir().mkpath(directory);
        connectionsOf(version).validated().save(directory);
    },
    [](const QString&) {
        const QString directory = Paths::dataDirectory();
        const QString message = ConnectionPreferences::installFromFile(directory);
        require(message.isEmpty(), message);
        const ConnectionSettings loaded = ConnectionPreferences::current();
        const int version = FileKinds::numberAfter(QStringLiteral("Wohnzimmer"), loaded.appleTVName);
        require(loaded == connectionsOf(version),
                QStringLiteral("not the settings of version %1").arg(version));
        requireBackup(ConnectionSettings::filePath(directory), version,
                      [](int v) { return connectionsOf(v).toJson(); });
        return version;
    },
    inData({"connections.json", "connections.backup.json"}),
}};

// Insights settings: "insights.json" with its backup, through the insights disk.

InsightsConfig insightsOf(int version)
{
    InsightsConfig config;
    for (int i = 0; i <= version % 5; ++i) {
        DeviceProfile profile(QStringLiteral("device-%1").arg(i), QStringLiteral("Gerät %1").arg(version));
        profile.room = filler(version + i, 60);
        config.profiles.append(profile);
    }
    return config;
}

const FileKinds::Registration insights{{
    QStringLiteral("insights"),
    [](const QString&, int version) {
        const QString root = Paths::dataDirectory();
        QDir().mkpath(root);
        InsightsDisk disk(root);
        TestSupport::wait(disk.saveConfig(insightsOf(version)));
    },
    [](const QString&) {
        const QString root = Paths::dataDirectory();
        InsightsDisk disk(root);
        const InsightsConfig loaded = TestSupport::wait(disk.loadConfig());
        require(!loaded.profiles.isEmpty(), QStringLiteral("no device profile"));
        const int version = FileKinds::numberAfter(QStringLiteral("Gerät"), loaded.profiles.first().name);
        require(loaded.encoded() == insightsOf(version).encoded(),
                QStringLiteral("not the settings of version %1").arg(version));
        requireBackup(root + QStringLiteral("/insights.json"), version,
                      [](int v) { return insightsOf(v).encoded(); });
        return version;
    },
    inData({"insights.json", "insights.backup.json"}),
}};

// The feed caches are written by a fetch; a peer on this machine answers it.

struct Feeds
{
    LocalHttpPeer peer;
    FeedNetwork network;

    Feeds() { network.setSslConfiguration(peer.clientConfiguration()); }

    // Every feed points at the peer, which answers the house feed with body.
    void answer(const QByteArray& body)
    {
        ConnectionSettings settings;
        settings.urls.insert(QStringLiteral("house"), peer.url(QStringLiteral("/house")).toString());
        ConnectionPreferences::install(settings);
        peer.serve("/house", 200, body);
    }
};

Feeds& feeds()
{
    static Feeds* const shared = new Feeds; // lives as long as the process
    return *shared;
}

QByteArray liveOf(int version)
{
    return QStringLiteral(R"({"latest":{"pv_power":%1,"timestamp":"2026-10-01T12:00:00"},"pad":"%2"})")
        .arg(version)
        .arg(filler(version, 200))
        .toUtf8();
}

const FileKinds::Registration liveData{{
    QStringLiteral("live-data"),
    [](const QString&, int version) {
        Feeds& f = feeds();
        f.answer(liveOf(version));
        LiveData live(f.network);
        TestSupport::wait(live.fetch(Source::house));
    },
    [](const QString&) {
        LiveData live;
        const std::optional<LiveReading> reading = TestSupport::wait(live.load(Source::house));
        require(reading && reading->watts, QStringLiteral("no live reading"));
        const int version = int(*reading->watts);
        require(AtomicFile::read(LiveData::cacheFile(Source::house)) == liveOf(version),
                QStringLiteral("not the live answer of version %1").arg(version));
        return version;
    },
    inData({"Aktuell/house.json"}),
}};

QByteArray localOf(int version)
{
    QString days;
    for (int day = 1; day <= version % 20 + 1; ++day)
        days += QStringLiteral("%1\"2026-10-%2\":{\"total\":%3}")
                    .arg(day == 1 ? QString() : QStringLiteral(","))
                    .arg(day, 2, 10, QLatin1Char('0'))
                    .arg(version + day);
    return QStringLiteral(R"({"daily":{%1},"lifetime":%2})").arg(days).arg(version).toUtf8();
}

const FileKinds::Registration localData{{
    QStringLiteral("local-data"),
    [](const QString&, int version) {
        Feeds& f = feeds();
        f.answer(localOf(version));
        LocalData local(LocalData::directory(), f.network);
        const SourceState state = TestSupport::wait(local.fetch(Source::house));
        require(state.message == QStringLiteral("Geladen"), state.message);
    },
    [](const QString&) {
        LocalData local(LocalData::directory());
        const SourceState state = TestSupport::wait(local.cached(Source::house, std::nullopt));
        require(state.reading && state.reading->lifetime, state.message);
        const int version = int(*state.reading->lifetime);
        require(*state.reading == Parser::decode(localOf(version), Source::house),
                QStringLiteral("not the reading of version %1").arg(version));
        require(AtomicFile::read(Paths::dataDirectory() + QStringLiteral("/house.json")) == localOf(version),
                QStringLiteral("not the answer of version %1").arg(version));
        return version;
    },
    inData({"house.json"}),
}};

// Local backups: each save changes the data folder and takes a snapshot; the
// snapshots are read through their export, newest first, one version each.

int snapshotVersion(const QString& snapshot)
{
    const QJsonObject files = QJsonDocument::fromJson(LocalBackup::envelope(snapshot))
                                  .object()
                                  .value(QStringLiteral("files"))
                                  .toObject();
    const QByteArray bytes =
        QByteArray::fromBase64(files.value(QStringLiteral("house.json")).toString().toLatin1());
    const Reading reading = Parser::decode(bytes, Source::house);
    require(reading.lifetime.has_value(), QStringLiteral("a snapshot without its version"));
    const int version = int(*reading.lifetime);
    require(bytes == localOf(version), QStringLiteral("a snapshot not of one version"));
    return version;
}

const FileKinds::Registration localBackup{{
    QStringLiteral("local-backup"),
    [](const QString&, int version) {
        AtomicFile::write(LocalData::directory() + QStringLiteral("/house.json"), localOf(version));
        LocalData local(LocalData::directory());
        TestSupport::wait(local.backup());
    },
    [](const QString&) {
        // The next start reads the data file, which clears a write of it cut short.
        AtomicFile::read(LocalData::directory() + QStringLiteral("/house.json"));
        const QDir snapshots(LocalData::directory() + QLatin1Char('/') + LocalBackup::snapshotsFolder);
        // Only what a later backup removes first: the one cut short, with its lock file.
        const QStringList pending{LocalBackup::pendingPrefix + QLatin1Char('*')};
        require(snapshots.entryList(pending, QDir::Dirs | QDir::Hidden).size() <= 1,
                QStringLiteral("pending folders pile up"));
        require(snapshots.entryList(pending, QDir::Files | QDir::Hidden).size() <= 1,
                QStringLiteral("lock files of pending folders pile up"));
        // Names sort by the second only, so the versions tell the order.
        QList<int> versions;
        for (const QString& name : snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile marker(snapshots.filePath(name) + QStringLiteral("/.complete"));
            if (marker.open(QIODevice::ReadOnly) &&
                marker.readAll() == QByteArray(LocalBackup::completeMarker.data()))
                versions.append(snapshotVersion(snapshots.filePath(name)));
        }
        require(!versions.isEmpty(), QStringLiteral("no snapshot"));
        std::sort(versions.begin(), versions.end(), std::greater<>());
        const int version = versions.first();
        // The newest 32, one more while the newest is not yet pruned.
        const int kept = std::min(version, LocalBackup::retainedSnapshots);
        require(versions.size() == kept || (version > kept && versions.size() == kept + 1),
                QStringLiteral("%1 snapshots after version %2").arg(versions.size()).arg(version));
        // Pruning orders by name, the second then a random part, so which of the
        // older ones stay is not fixed; each must still be a whole, distinct one.
        require(QSet<int>(versions.cbegin(), versions.cend()).size() == versions.size(),
                QStringLiteral("a version in two snapshots"));
        return version;
    },
    inData({"house.json", "history.sqlite3*", "Sicherungen/*/*", "Sicherungen/*/.*",
            "Sicherungen/.pending-*.lock"}),
}};

// The history database: version n holds the first n collection ticks, each a
// day batch transaction over several days, so its row count only grows.

int tickRows(int tick)
{
    const QList<HistoryTicks::Batch> batches = HistoryTicks::batches(tick);
    return int(
        std::count_if(batches.cbegin(), batches.cend(), [](const auto& batch) { return batch.stored; }));
}

const FileKinds::Registration history{{
    QStringLiteral("history"),
    [](const QString&, int version) {
        HistoryDatabase database(Paths::dataDirectory());
        database.append(HistoryTicks::tick(version - 1));
    },
    [](const QString&) {
        const QString root = Paths::dataDirectory();
        {
            Sqlite::Connection check(root + QStringLiteral("/history.sqlite3"), QStringLiteral("history"),
                                     QStringLiteral("nicht lesbar"));
            Sqlite::Statement integrity = check.prepare("PRAGMA integrity_check");
            require(integrity.step() && integrity.text(0) == QStringLiteral("ok"),
                    QStringLiteral("the integrity check fails"));
        }
        HistoryDatabase database(root);
        const QList<HistoryDatabase::Entry> entries = database.entries();
        qint64 rows = 0;
        for (const HistoryDatabase::Entry& entry : entries)
            rows += entry.revision;
        int version = 0;
        qint64 counted = 0;
        while (counted < rows)
            counted += tickRows(version++);
        require(counted == rows, QStringLiteral("%1 rows are no whole tick").arg(rows));
        const QMap<QString, QByteArray> expected = HistoryTicks::contents(version);
        require(entries.size() == expected.size(),
                QStringLiteral("other day paths than version %1").arg(version));
        for (const HistoryDatabase::Entry& entry : entries) {
            const QByteArray want = expected.value(entry.path);
            require(database.read(entry.path) == want && entry.revision == want.count('\n') &&
                        entry.bytes == want.size(),
                    QStringLiteral("%1 is not as version %2 left it").arg(entry.path).arg(version));
        }
        return version;
    },
    inData({"history.sqlite3"}),
}};

} // namespace
