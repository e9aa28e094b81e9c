// The device sources' files: the collector's settings and its cursor with the
// records it moves over, the DIRIGERA, Tapo, Tuya and Shelly archives with
// their history batches, and the Matter ledger's roots.
#include "FileKinds.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "platform/AtomicFile.h"
#include "sources/collector/CollectorConfiguration.h"
#include "sources/collector/CollectorPageImport.h"
#include "sources/collector/CollectorStore.h"
#include "sources/dirigera/HubDisk.h"
#include "sources/matter/MatterEngine.h"
#include "sources/matter/MatterTrust.h"
#include "sources/shelly/ShellyArchive.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tuya/TuyaArchive.h"
#include "support/Await.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <mutex>
#include <optional>

namespace {

using FileKinds::require;
using TestSupport::wait;

QString dataRoot(const QString& folder)
{
    return folder + QStringLiteral("/data");
}

// Adds the SQLite database under its own name (the empty suffix) and the three files SQLite may
// keep beside it: write-ahead log, shared memory and rollback journal. A kill can leave committed
// data in the log, so the database file by itself is not the whole state.
QStringList withHistory(QStringList files)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        files.append(QStringLiteral("data/history.sqlite3") + QLatin1String(suffix));
    return files;
}

// Samples of version n are received a minute after those of n - 1, so every
// one is due; the day they are filed under stays fixed.
const QDateTime base(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

// Version 61 is received at 09:01. The archives get a clock that returns base itself, so this time
// moves on while the filing day does not.
QDateTime receivedAt(int version)
{
    return base.addSecs(60 * qint64(version));
}

// Every batch of the folder's days, oldest day first, after the database's own check.
template <HistoryLines::Record T> QList<T> historyOf(const QString& root, const QString& folder)
{
    // The integrity check comes before any reading, so a damaged database is reported as such and
    // not as a missing or wrong sample.
    HistoryDatabase database(root);
    require(database.integrity() == QLatin1String("ok"), QStringLiteral("history database not sound"));
    QList<T> records;
    for (const HistoryDatabase::Entry& entry : database.entries(folder))
        records += HistoryLines::decode<T>(database.read(entry.path));
    return records;
}

// The history holds the samples of versions 1 … h, in order, nothing else;
// the file written after it shows version `shown`: h is shown or shown + 1.
template <typename T, typename Sample> void requireHistory(const QList<T>& history, int shown, Sample sample)
{
    // Beside version 4 the history may hold 4 samples, or 5 if the kill came after the history was
    // written and before the device file was. With 3, the file would have been written ahead of
    // its history, which breaks the order.
    require(history.size() == shown || history.size() == shown + 1,
            QStringLiteral("history holds %1 samples beside version %2").arg(history.size()).arg(shown));
    // Counting from zero, position i belongs to version i + 1. As each position is compared, a
    // sample that is missing, doubled or out of order shifts the rest and fails.
    for (qsizetype i = 0; i < history.size(); ++i)
        require(history[i] == sample(int(i) + 1),
                QStringLiteral("history sample %1 is not its version").arg(i + 1));
}

// Version 9 gives "Stand 9 Gerät 0 xx" for index 0. The loaders find the version behind the word
// "Stand" in the first device's name, so that word and the number must stay together.
QString versionName(int version, int index)
{
    // Longer with the version, so a torn list cannot pass for a whole one.
    return QStringLiteral("Stand %1 Gerät %2 %3")
        .arg(version)
        .arg(index)
        .arg(QString(version % 7, QLatin1Char('x')));
}

// Never zero, as the loaders read the version from the first device. The count runs 2, 3, 4, 1 for
// versions 1 to 4, so every fourth save shrinks the list and a leftover tail of the longer file
// would show.
int devicesOf(int version)
{
    return version % 4 + 1;
}

// --- collector ---------------------------------------------------------------

CollectorConfiguration collectorConfiguration(int version)
{
    CollectorConfiguration configuration;
    configuration.host = QStringLiteral("192.168.%1.%2").arg(version / 250 % 250).arg(version % 250 + 1);
    configuration.port = 1024 + version;
    configuration.fingerprint = QStringLiteral("%1").arg(version, 64, 16, QLatin1Char('0'));
    configuration.enabled = false;
    return configuration;
}

const FileKinds::Registration collector{{
    QStringLiteral("collector"),
    [](const QString& folder, int version) {
        CollectorStore store(dataRoot(folder), QString());
        store.setConfiguration(collectorConfiguration(version));
        // Pausing stores the configuration as it is.
        store.pause();
        require(QFile::exists(dataRoot(folder) + QStringLiteral("/collector.json")),
                QStringLiteral("not saved: %1").arg(store.message()));
    },
    [](const QString& folder) {
        CollectorStore store(dataRoot(folder), QString());
        wait(store.load());
        // Trouble while loading shows only in the store's message, so its beginning is tested
        // before the configuration is looked at.
        require(!store.message().startsWith(QStringLiteral("Pi-Einrichtung")), store.message());
        const CollectorConfiguration& loaded = store.configuration();
        // Undoes the offset in collectorConfiguration(). Any port gives some number, so only the
        // comparison after it proves that the settings are whole.
        const int version = loaded.port - 1024;
        require(loaded == collectorConfiguration(version),
                QStringLiteral("not the settings of version %1").arg(version));
        return version;
    },
    withHistory({QStringLiteral("data/collector.json")}),
}};

// Used as the page's server, as the expected server and as the key of the cursor; all three must
// agree for the loader to find the cursor that the import moved.
const QString server = QStringLiteral("4f0c2a55-6b1e-4d7a-9c3e-2a1b0c9d8e7f");

// Everything follows from the sequence: 5 is device zähler-2, received at 08:05 with 5 watts.
// Three device names take turns, so neighbouring records never share one.
CollectorRecord collectorRecord(int sequence)
{
    CollectorRecord record;
    record.sequence = sequence;
    record.source = QStringLiteral("HTTP");
    record.device = QStringLiteral("zähler-%1").arg(sequence % 3);
    record.name = versionName(sequence, 0);
    record.received = receivedAt(sequence);
    record.watts = sequence;
    return record;
}

// One page per version: the record of that sequence and the cursor moved to it.
const FileKinds::Registration collectorCursor{{
    QStringLiteral("collector-cursor"),
    [](const QString& folder, int version) {
        // Version n is a page with one record whose import expects the cursor at n-1 and leaves it
        // at n. The versions must therefore be saved in order and without gaps.
        HistoryDatabase database(dataRoot(folder));
        CollectorPage page;
        page.serverID = server;
        page.records = {collectorRecord(version)};
        page.next = version;
        CollectorPageImport::importPage(database, page, version - 1, server);
    },
    [](const QString& folder) {
        // Other kinds allow the history to be one sample ahead; here records and cursor must agree
        // exactly. Both live in the same database and have to change together: 5 records beside
        // cursor 4 would mean that a kill separated them, and the record would be imported again.
        const QList<CollectorRecord> records =
            historyOf<CollectorRecord>(dataRoot(folder), QStringLiteral("Collector"));
        const int version = int(HistoryDatabase(dataRoot(folder)).cursor(server));
        require(records.size() == version,
                QStringLiteral("%1 records beside cursor %2").arg(records.size()).arg(version));
        for (qsizetype i = 0; i < records.size(); ++i)
            require(records[i] == collectorRecord(int(i) + 1),
                    QStringLiteral("record %1 is not its own").arg(i + 1));
        return version;
    },
    withHistory({}),
}};

// --- DIRIGERA ------------------------------------------------------------------

DirigeraMeter hubMeter(int version, int index)
{
    // Fractions such as version / 10.0 are calculated the same way for saving and for the expected
    // value, so the comparison can be exact. A changed formula changes both sides together.
    DirigeraMeter meter;
    meter.id = QStringLiteral("meter-%1").arg(index);
    meter.name = versionName(version, index);
    meter.watts = version + index;
    meter.totalKWh = version / 10.0;
    // Only the first is sampled into the history.
    meter.reachable = index == 0;
    meter.received = receivedAt(version);
    return meter;
}

QList<DirigeraMeter> hubMeters(int version)
{
    QList<DirigeraMeter> meters;
    for (int i = 0; i < devicesOf(version); ++i)
        meters.append(hubMeter(version, i));
    return meters;
}

// One archive() call has to bring both the history and the device list forward, and the loader
// checks the two against each other.
const FileKinds::Registration dirigera{{
    QStringLiteral("dirigera"),
    [](const QString& folder, int version) {
        HubDisk disk(dataRoot(folder));
        // The fixed clock keeps the filing day the same for all versions, whatever day the run
        // falls on.
        disk.setClock([] { return base; });
        wait(disk.archive(hubMeters(version)));
    },
    [](const QString& folder) {
        // The list is read straight from its file, without a HubDisk.
        const QList<DirigeraMeter> meters = DirigeraMeter::decodeList(
            AtomicFile::read(dataRoot(folder) + QStringLiteral("/Dirigera/devices.json")));
        require(!meters.isEmpty(), QStringLiteral("no meters"));
        const int version = FileKinds::numberAfter(QStringLiteral("Stand"), meters.first().name);
        require(meters == hubMeters(version), QStringLiteral("not the meters of version %1").arg(version));
        // Index 0 is enough: the other meters are not reachable and must leave no sample. One that
        // did would make the history longer than allowed.
        requireHistory(historyOf<DirigeraMeter>(dataRoot(folder), QStringLiteral("Dirigera")), version,
                       [](int v) { return hubMeter(v, 0); });
        return version;
    },
    withHistory({QStringLiteral("data/Dirigera/devices.json")}),
}};

// --- Tapo ------------------------------------------------------------------------

TapoMeter tapoMeter(int version, int index)
{
    // The switch state alternates, on for even versions, so neighbouring versions differ in a flag
    // as well as in name and numbers. The status is the one for a current reading; a loaded list
    // carries another, which the loader below allows for.
    TapoMeter meter;
    meter.id = QStringLiteral("tapo-%1").arg(index);
    meter.host = QStringLiteral("192.168.1.%1").arg(10 + index);
    meter.name = versionName(version, index);
    meter.model = QStringLiteral("P110");
    meter.watts = version + index;
    meter.todayKWh = version / 100.0;
    meter.received = receivedAt(version);
    meter.isOn = version % 2 == 0;
    meter.status = TapoMeter::currentStatus;
    return meter;
}

QList<TapoMeter> tapoMeters(int version)
{
    QList<TapoMeter> meters;
    for (int i = 0; i < devicesOf(version); ++i)
        meters.append(tapoMeter(version, i));
    return meters;
}

const FileKinds::Registration tapo{{
    QStringLiteral("tapo-archive"),
    [](const QString& folder, int version) {
        TapoArchive archive(dataRoot(folder), [] { return base; });
        // All meters go into the device list, but only the first is passed as a due sample, so the
        // history grows by exactly one per version.
        wait(archive.save(tapoMeters(version), {tapoMeter(version, 0)}));
    },
    [](const QString& folder) {
        TapoArchive archive(dataRoot(folder));
        const QList<TapoMeter> meters = wait(archive.load());
        require(!meters.isEmpty(), QStringLiteral("no meters"));
        const int version = FileKinds::numberAfter(QStringLiteral("Stand"), meters.first().name);
        QList<TapoMeter> expected = tapoMeters(version);
        // load() gives the meters its own status in place of the saved one, so the expected list
        // must take it over before the comparison. The history further down is compared with
        // tapoMeter() unchanged, as its samples keep the status they were saved with.
        for (TapoMeter& meter : expected)
            meter.status = TapoArchive::loadedStatus;
        require(meters == expected, QStringLiteral("not the meters of version %1").arg(version));
        requireHistory(historyOf<TapoMeter>(dataRoot(folder), QStringLiteral("Tapo")), version,
                       [](int v) { return tapoMeter(v, 0); });
        return version;
    },
    withHistory({QStringLiteral("data/Tapo/devices.json")}),
}};

// --- Tuya ------------------------------------------------------------------------

TuyaMeter tuyaMeter(int version, int index)
{
    // Voltage, online flag and status are the same in all versions; name, watts and time tell them
    // apart.
    TuyaMeter meter;
    meter.id = QStringLiteral("tuya%1").arg(index);
    meter.name = versionName(version, index);
    meter.watts = version + index;
    meter.volts = 230;
    meter.received = receivedAt(version);
    meter.online = true;
    meter.status = TuyaMeter::cloudStatus;
    return meter;
}

QList<TuyaMeter> tuyaMeters(int version)
{
    QList<TuyaMeter> meters;
    for (int i = 0; i < devicesOf(version); ++i)
        meters.append(tuyaMeter(version, i));
    return meters;
}

const FileKinds::Registration tuya{{
    QStringLiteral("tuya-archive"),
    [](const QString& folder, int version) {
        TuyaArchive archive(dataRoot(folder), [] { return base; });
        // The first list is the whole state, the second the samples due for the history: one per
        // version, which is the count requireHistory expects.
        wait(archive.save(tuyaMeters(version), {tuyaMeter(version, 0)}));
    },
    [](const QString& folder) {
        TuyaArchive archive(dataRoot(folder));
        const QList<TuyaMeter> meters = wait(archive.load());
        require(!meters.isEmpty(), QStringLiteral("no sockets"));
        const int version = FileKinds::numberAfter(QStringLiteral("Stand"), meters.first().name);
        QList<TuyaMeter> expected = tuyaMeters(version);
        // As with Tapo, the status set by load() replaces the saved one, and only in the device
        // list, not in the history.
        for (TuyaMeter& meter : expected)
            meter.status = TuyaArchive::loadedStatus;
        require(meters == expected, QStringLiteral("not the sockets of version %1").arg(version));
        requireHistory(historyOf<TuyaMeter>(dataRoot(folder), QStringLiteral("Tuya")), version,
                       [](int v) { return tuyaMeter(v, 0); });
        return version;
    },
    withHistory({QStringLiteral("data/Tuya/devices.json")}),
}};

// Version 7 gives four records with three days each, valued 8, 9 and 10. The number of records and
// the number of days repeat at different intervals (4 and 5), so the same shape returns only after
// 20 versions.
QList<TuyaStatistics> tuyaStatistics(int version)
{
    QList<TuyaStatistics> records;
    for (int i = 0; i < devicesOf(version); ++i) {
        TuyaStatistics record;
        record.device = QStringLiteral("tuya%1").arg(i);
        record.period = QString::number(version);
        record.kind = QStringLiteral("days");
        for (int day = 1; day <= version % 5 + 1; ++day)
            record.values.insert(QStringLiteral("202503%1").arg(day, 2, 10, QLatin1Char('0')), version + day);
        record.received = receivedAt(version);
        records.append(record);
    }
    return records;
}

const FileKinds::Registration tuyaStatisticsKind{{
    QStringLiteral("tuya-statistics"),
    [](const QString& folder, int version) {
        TuyaArchive archive(dataRoot(folder));
        wait(archive.saveStatistics(tuyaStatistics(version)));
    },
    [](const QString& folder) {
        TuyaArchive archive(dataRoot(folder));
        const QList<TuyaStatistics> records = wait(archive.loadStatistics());
        require(!records.isEmpty(), QStringLiteral("no statistics"));
        // toInt() returns 0 for text that is no number, which could pass for a version; the flag
        // keeps the two apart.
        bool ok = false;
        const int version = records.first().period.toInt(&ok);
        require(ok && records == tuyaStatistics(version),
                QStringLiteral("not the statistics of version %1").arg(version));
        return version;
    },
    {QStringLiteral("data/Tuya/statistics.json")},
}};

// --- Shelly ----------------------------------------------------------------------

QList<ShellyDevice> shellyDevices(int version)
{
    // The fields are filled by position, so this line depends on their order in ShellyDevice. The
    // flag at the end is true for even indexes.
    QList<ShellyDevice> devices;
    for (int i = 0; i < devicesOf(version); ++i)
        devices.append({QStringLiteral("shelly-%1").arg(i), QStringLiteral("192.168.1.%1").arg(50 + i),
                        versionName(version, i), QStringLiteral("Pro 3EM"), i % 2 == 0});
    return devices;
}

// The expected bytes of the devices file, not only its content. They must follow the archive's own
// form, an array in compact JSON, because requireBackupBytes() is given this function to build
// what the files should hold.
QByteArray shellyDevicesBytes(int version)
{
    QJsonArray array;
    for (const ShellyDevice& device : shellyDevices(version))
        array.append(device.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The devices file with its previous bytes beside it.
const FileKinds::Registration shellyDevicesKind{{
    QStringLiteral("shelly-devices"),
    [](const QString& folder, int version) {
        ShellyArchive archive(dataRoot(folder));
        wait(archive.saveDevices(shellyDevices(version)));
    },
    [](const QString& folder) {
        ShellyArchive archive(dataRoot(folder));
        const ShellyArchive::Contents contents = wait(archive.load({}));
        require(!contents.devices.isEmpty(), QStringLiteral("no devices"));
        const int version = FileKinds::numberAfter(QStringLiteral("Stand"), contents.devices.first().name);
        require(contents.devices == shellyDevices(version),
                QStringLiteral("not the devices of version %1").arg(version));
        // Beside version 5 the backup file must hold the bytes of version 4. Version 1 has nothing
        // before it, and -1 is passed for that case.
        FileKinds::requireBackupBytes(archive.folder() + QStringLiteral("/devices.json"), version,
                                      version > 1 ? version - 1 : -1, shellyDevicesBytes);
        return version;
    },
    {QStringLiteral("data/Shelly/devices.json"), QStringLiteral("data/Shelly/devices.backup.json")},
}};

// All samples share one device and differ by channel. Version 5 has three phases, A to C, and
// version 6 only one, so the nested list shrinks as well. Index 0 has exactly the version as its
// watts, which is where the loader reads it.
ShellySample shellySample(int version, int index)
{
    ShellySample sample;
    sample.device = QStringLiteral("shelly-0");
    sample.channel = QStringLiteral("em:%1").arg(index);
    sample.received = receivedAt(version);
    sample.watts = version + index;
    sample.forwardKWh = version / 10.0;
    for (int phase = 0; phase < version % 3 + 1; ++phase)
        sample.phases.append({QString(QLatin1Char('A' + phase)), double(version), 230.0, 1.5});
    return sample;
}

// The sample with index 0 must stay first, as the loader takes the version from the first element.
QList<ShellySample> shellyLatest(int version)
{
    QList<ShellySample> latest;
    for (int i = 0; i < devicesOf(version); ++i)
        latest.append(shellySample(version, i));
    return latest;
}

// One record: the due samples into the history, then the latest file.
const FileKinds::Registration shelly{{
    QStringLiteral("shelly-archive"),
    [](const QString& folder, int version) {
        ShellyArchive archive(dataRoot(folder));
        // Written only while missing and always with version 1, so the devices stay fixed and the
        // records alone change from save to save. The loader compares them with shellyDevices(1)
        // for the same reason.
        if (!QFile::exists(archive.folder() + QStringLiteral("/devices.json")))
            wait(archive.saveDevices(shellyDevices(1)));
        wait(archive.record({shellySample(version, 0)}, shellyLatest(version)));
    },
    [](const QString& folder) {
        ShellyArchive archive(dataRoot(folder));
        const ShellyArchive::Contents contents = wait(archive.load({}));
        require(contents.devices == shellyDevices(1), QStringLiteral("devices changed"));
        require(!contents.latest.isEmpty(), QStringLiteral("no latest samples"));
        // The watts are optional, and the dereference relies on the first sample having them, as
        // shellySample() always sets them. They are a whole number there, so the conversion to int
        // loses nothing.
        const int version = int(*contents.latest.first().watts);
        require(contents.latest == shellyLatest(version),
                QStringLiteral("not the latest samples of version %1").arg(version));
        // Here the history is written first, the latest file after it.
        requireHistory(historyOf<ShellySample>(dataRoot(folder), QStringLiteral("Shelly")), version,
                       [](int v) { return shellySample(v, 0); });
        return version;
    },
    withHistory({QStringLiteral("data/Shelly/devices.json"),
                 QStringLiteral("data/Shelly/devices.backup.json"),
                 QStringLiteral("data/Shelly/latest.json")}),
}};

// --- Matter ----------------------------------------------------------------------

MatterTrust matterTrust(int version)
{
    // The fetch time moves by one second per version, not by a minute as in receivedAt(), so the
    // loader uses the distance in seconds directly. The certificates are filler bytes behind the
    // version's digits. Their lengths come from (i * version) % 300: version 204 has five, with
    // 40, 244, 148, 52 and 256 letters.
    MatterTrust trust;
    trust.fetched = base.addSecs(version);
    for (int i = 0; i < version % 5 + 1; ++i)
        trust.certificates.append(QByteArray::number(version) +
                                  QByteArray(40 + i * version % 300, char('a' + i)));
    return trust;
}

const FileKinds::Registration matter{{
    QStringLiteral("matter"),
    [](const QString& folder, int version) {
        // Lock and failure text are declared before the engine, whose callback refers to both.
        // Destruction runs backwards, so they still exist while the engine shuts down and may
        // report a last event.
        std::mutex lock;
        std::optional<QString> failure;
        MatterEngine::Options options;
        options.folder = dataRoot(folder) + QStringLiteral("/Matter");
        MatterEngine engine(
            [&](const MatterEvent::Any& event) {
                // Other events are ignored. Of several errors the last one is kept.
                if (const auto* error = std::get_if<MatterEvent::Error>(&event)) {
                    const std::lock_guard guard(lock);
                    failure = error->text;
                }
            },
            options);
        engine.installTrust(matterTrust(version));
        QObject context;
        QEventLoop loop;
        // The save may not return before the engine has finished its work, so the loop runs until
        // drain() calls back. A quit() that came before exec() would have no effect, so the
        // callback has to arrive through the event loop.
        engine.drain(&context, [&loop] { loop.quit(); });
        loop.exec();
        // The engine is still alive and may report from its own thread, so reading the text needs
        // the lock too. The guard is declared after the engine and is released before it is
        // destroyed, so a late error cannot block on it.
        const std::lock_guard guard(lock);
        require(!failure, QStringLiteral("not saved: %1").arg(failure.value_or(QString())));
    },
    [](const QString& folder) {
        // As the engine reads the roots before every start and pairing.
        const MatterTrust trust =
            MatterTrust::decode(AtomicFile::read(dataRoot(folder) + QStringLiteral("/Matter/trust.json")));
        // Undoes base.addSecs(version): roots fetched 204 seconds after base are version 204. The
        // comparison then covers each certificate byte by byte.
        const int version = int(base.secsTo(trust.fetched));
        require(trust == matterTrust(version), QStringLiteral("not the roots of version %1").arg(version));
        return version;
    },
    {QStringLiteral("data/Matter/trust.json")},
}};

} // namespace
