/*
 * Connects to the collector, keeps its settings, sources and recent records, and copies its
 * measurements into the local history. Loading restores settings, token and records and then
 * maintains the database; until it has set the ready flag, synchronising does nothing. A
 * synchronising run fetches pages after the stored cursor, imports them one by one and rereads the
 * records. Database work runs through m_history with copied values, while the members change
 * outside those jobs. The busy flag keeps connecting, saving sources and synchronising from
 * overlapping.
 */
#include "CollectorStore.h"

#include "CollectorPageImport.h"
#include "core/ConnectionSecrets.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <algorithm>
#include <memory>

namespace {

// Together with the host this addresses the token, so saving and loading must use the same pair.
const QString secretService = QStringLiteral("Collector");
const QString collectorFolder = QStringLiteral("Collector");

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

// Adds up the revisions instead of reading the days: two days at 120 and 30 give 150. The count
// holds as long as a day's revision grows by one with each stored line.
qint64 storedCollectorLines(HistoryDatabase& database)
{
    qint64 lines = 0;
    for (const HistoryDatabase::Entry& entry : database.entries(collectorFolder))
        lines += entry.revision;
    return lines;
}

// Imports one page and tells how many of its records were actually stored:
// records already stored for their day are dropped by the database and do
// not count. Only the collector's imports write collector days, and this
// store runs them one at a time on its worker, so nothing else adds
// collector lines in between.
qint64 importCounting(HistoryDatabase& database, const CollectorPage& page, qint64 after,
                      const QString& expectedServer)
{
    // With 150 lines before and a page of 100 records, 40 of them already stored, the sum
    // afterwards is 210 and the result 60.
    const qint64 before = storedCollectorLines(database);
    CollectorPageImport::importPage(database, page, after, expectedServer);
    return storedCollectorLines(database) - before;
}

QList<CollectorRecord> recentRecords(const QString& root, const QDateTime& at)
{
    HistoryDatabase database(root);
    // Comes before the listing, so the entries read below already reflect its changes.
    database.migrateLegacy();
    // The window is cut by whole days: the day in which it begins is read completely, so somewhat
    // older records can be included.
    const QString firstDay = Dates::key(at.addSecs(-CollectorStore::historyWindowSeconds));
    QList<CollectorRecord> records;
    for (const HistoryDatabase::Entry& entry : database.entries(collectorFolder)) {
        const QString name = entry.path.mid(entry.path.lastIndexOf(QLatin1Char('/')) + 1);
        // The ten characters after "history-" are the day key. They are compared as text, which
        // relies on keys that sort in date order.
        if (name.mid(8, 10) < firstDay)
            continue;
        records.append(HistoryLines::decode<CollectorRecord>(database.read(entry.path)));
    }
    // Stable, so records with the same time keep the order in which they were read.
    std::stable_sort(records.begin(), records.end(), [](const CollectorRecord& a, const CollectorRecord& b) {
        return a.received < b.received;
    });
    return records;
}

QString upkeep(const QString& root, const QDateTime& at)
{
    HistoryDatabase database(root);
    // Rewriting the pages of a damaged file could spread the damage, so the
    // check comes before anything is written.
    if (database.integrity() != QLatin1String("ok"))
        throw MeterError::invalid(QStringLiteral("SQLite-Integritätsprüfung fehlgeschlagen."));
    database.migrateLegacy();
    const int compacted = database.compact(Dates::key(at.addSecs(-CollectorStore::compactionAgeSeconds)));
    const qsizetype total = database.entries().size();
    return QStringLiteral(
               "SQLite geprüft · %1 Tagesverläufe · %2 ältere Tagesverläufe verlustfrei verdichtet")
        .arg(total)
        .arg(compacted);
}

// Names compared by Unicode scalar values of their canonical form.
bool nameBefore(const CollectorRecord& a, const CollectorRecord& b)
{
    // After normalising, "é" compares equal whether stored as one code point or two. UCS-4 keeps
    // code point order: U+1F600 sorts after U+FF21, although its first UTF-16 unit is the smaller
    // one. Letter case counts, so "Z" comes before "a".
    const QList<uint> left = a.name.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.name.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

// `busy` for the length of one guarded operation, on every way out.
class CollectorStore::BusyScope
{
public:
    // Create it only after testing m_busy, with no co_await in between; a second scope would clear
    // the flag while the first operation still runs. As a local of a coroutine it lives across
    // suspensions, and the store must outlive it.
    explicit BusyScope(CollectorStore* store) : m_store(store) { m_store->setBusy(true); }
    ~BusyScope() { m_store->setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CollectorStore* m_store;
};

CollectorStore::CollectorStore(const QString& root, QString seedPath, QObject* parent)
    : QObject(parent), m_root(root), m_seedPath(std::move(seedPath))
{
}

CollectorStore::~CollectorStore() = default;

// Keeps the newest record of each measuring point in one pass; `slot` maps the point to its index
// in `kept`. For A at 10:00, B at 10:01 and A at 10:02, the later A replaces the first in place.
// On equal times the earlier entry stays.
QList<CollectorRecord> CollectorStore::latest() const
{
    QList<CollectorRecord> kept;
    QHash<QString, qsizetype> slot;
    for (const CollectorRecord& record : m_records) {
        const QString id = record.measurementID();
        const auto found = slot.constFind(id);
        if (found == slot.constEnd()) {
            // The size before appending is the index the record is about to get.
            slot.insert(id, kept.size());
            kept.append(record);
        } else if (kept[*found].received < record.received) {
            kept[*found] = record;
        }
    }
    std::stable_sort(kept.begin(), kept.end(), nameBefore);
    return kept;
}

// Changes only the value in memory; saveConfiguration writes it to disk.
void CollectorStore::setConfiguration(const CollectorConfiguration& configuration)
{
    m_configuration = configuration;
    emit configurationChanged();
}

// Kept in memory only; connectCollector stores it once the collector has answered.
void CollectorStore::setToken(const QString& token)
{
    if (m_token == token)
        return;
    m_token = token;
    emit tokenChanged();
}

QString CollectorStore::configurationPath() const
{
    return m_root + QStringLiteral("/collector.json");
}

QString CollectorStore::startKeyPath() const
{
    return m_root + QStringLiteral("/.collector-token");
}

CollectorConfiguration CollectorStore::readConfiguration(const QString& path) const
{
    // As every store reads its files: a dead writer's temporary file goes.
    return CollectorConfiguration::fromJson(Json::parseObject(
        AtomicFile::read(path), QStringLiteral("Die Pi-Einstellungen sind kein JSON-Objekt.")));
}

// Moves the start key from its file into the secret store under the configured host, so the
// configuration must be loaded first. The file goes only after the save succeeded: if saving
// throws, the key is still there for the next load.
QCoro::Task<> CollectorStore::handOverStartKey()
{
    const QString path = startKeyPath();
    // Trimmed so that a line break at the end of the file does not become part of the token.
    const QString key = QString::fromUtf8(AtomicFile::read(path)).trimmed();
    if (key.size() < CollectorClient::minimumTokenLength)
        throw MeterError::invalid(QStringLiteral("Ungültiger Pi-Startschlüssel."));
    co_await ConnectionSecrets::save(key, secretService, m_configuration.host);
    if (!QFile::remove(path))
        throw FileError(QStringLiteral("Der Pi-Startschlüssel „%1“ konnte nicht gelöscht werden.").arg(path));
}

QCoro::Task<> CollectorStore::load()
{
    // The launch and the page both load; the start key can be handed over
    // only once, so a second caller waits for the first.
    return m_load.run([this] { return loadOnce(); });
}

QCoro::Task<> CollectorStore::loadOnce()
{
    try {
        if (QFile::exists(configurationPath())) {
            // A saved configuration takes precedence. The seed serves only while there is none,
            // and loading does not write it to collector.json.
            setConfiguration(readConfiguration(configurationPath()));
        } else if (!m_seedPath.isEmpty() && QFile::exists(m_seedPath)) {
            setConfiguration(readConfiguration(m_seedPath));
            m_configuration.validate();
        }
        // Must precede the token lookup, so that a key just handed over is the one found.
        if (QFile::exists(startKeyPath()))
            co_await handOverStartKey();
        const std::optional<QString> stored =
            co_await ConnectionSecrets::load<QString>(secretService, m_configuration.host);
        // Without a stored token the store starts with an empty one.
        setToken(stored.value_or(QString()));
        co_await readHistory();
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Pi-Einrichtung: ") + errorText(error));
        // Ready even after a failure, so that loading does not block later operations; only the
        // maintenance is skipped.
        setReady(true);
        co_return;
    }
    // Runs before the ready flag is set, which keeps synchronize from importing during the check
    // and compaction. It reports its own errors, so it needs no place in the try block.
    co_await maintainStorage();
    setReady(true);
}

QCoro::Task<> CollectorStore::connectCollector()
{
    if (m_busy)
        co_return;
    BusyScope busy(this);
    try {
        const CollectorClient asked = client();
        const CollectorStatus status = co_await asked.status();
        if (!CollectorStatus::isUUID(status.serverID))
            throw MeterError::invalid(QStringLiteral("Keine gültige Pi-Kennung."));
        // Saved only after the collector answered with a valid ID, so a failed attempt leaves the
        // stored token as it was.
        co_await ConnectionSecrets::save(m_token, secretService, m_configuration.host);
        m_configuration.enabled = true;
        emit configurationChanged();
        saveConfiguration();
        setStatus(status);
        const CollectorClient listing = client();
        // If this request fails, the connection stays enabled and saved, and only the message
        // tells of the error.
        setSources(co_await listing.sources());
        setMessage(QStringLiteral("Pi verbunden. Der Verlauf wird beim nächsten Abruf nachgeladen."));
    } catch (const std::exception& error) {
        setMessage(errorText(error));
    }
}

// A synchronising run already under way continues, since it tests `enabled` only at its start.
void CollectorStore::pause()
{
    m_configuration.enabled = false;
    emit configurationChanged();
    try {
        saveConfiguration();
        setMessage(QStringLiteral("Synchronisierung pausiert. Der Pi sammelt weiter."));
    } catch (const std::exception& error) {
        setMessage(errorText(error));
    }
}

void CollectorStore::saveConfiguration()
{
    AtomicFile::write(configurationPath(),
                      QJsonDocument(m_configuration.toJson()).toJson(QJsonDocument::Compact));
}

// Replaces the source with the same ID or adds a new one; either way it ends up last: saving A in
// [A, B, C] sends [B, C, A]. The parameter is taken by value because a reference could dangle once
// the coroutine suspends.
QCoro::Task<> CollectorStore::saveSource(CollectorSource source)
{
    QList<CollectorSource> list;
    for (const CollectorSource& listed : m_sources) {
        if (listed.id != source.id)
            list.append(listed);
    }
    list.append(std::move(source));
    co_await saveSources(std::move(list));
}

// An unknown ID still sends the list, unchanged.
QCoro::Task<> CollectorStore::removeSource(QString id)
{
    QList<CollectorSource> list;
    for (const CollectorSource& listed : m_sources) {
        if (listed.id != id)
            list.append(listed);
    }
    co_await saveSources(std::move(list));
}

// Always sends the complete list. m_sources stays as it was until the collector has accepted the
// new one, so a failure leaves the old list in place.
QCoro::Task<> CollectorStore::saveSources(QList<CollectorSource> sources)
{
    if (m_busy)
        co_return;
    BusyScope busy(this);
    try {
        const CollectorClient sending = client();
        if (!co_await sending.saveSources(std::move(sources))) {
            setMessage(QStringLiteral("Quellen nicht gespeichert."));
            co_return;
        }
        // The list is read back rather than copied from what was sent, so the store holds the
        // collector's own version.
        const CollectorClient listing = client();
        setSources(co_await listing.sources());
        setMessage(QStringLiteral("Pi-Quellen gespeichert. Änderungen gelten ab dem nächsten Abruf."));
    } catch (const std::exception& error) {
        setMessage(errorText(error));
    }
}

QCoro::Task<> CollectorStore::synchronize()
{
    // Returns without a message, so a call at the wrong moment leaves the last text standing.
    if (!m_ready || !m_configuration.enabled || m_busy)
        co_return;
    BusyScope busy(this);
    try {
        const CollectorClient asking = client();
        const CollectorStatus status = co_await asking.status();
        setStatus(status);
        // The import cursor is kept under this ID, so a malformed one must stop the run before the
        // database is used.
        if (!CollectorStatus::isUUID(status.serverID))
            throw MeterError::invalid(QStringLiteral("Keine gültige Pi-Kennung."));
        const QString server = status.serverID;

        // Copied so that the job does not reach into the store's members; the shared pointer below
        // likewise keeps the database alive for each job that captures it.
        const QString root = m_root;
        const std::shared_ptr<HistoryDatabase> database =
            co_await m_history.run([root] { return std::make_shared<HistoryDatabase>(root); });

        qint64 stored = 0;
        bool more = false;
        // Limits the length of one run; what remains is fetched by the next one, from the stored
        // cursor on.
        for (int page = 0; page < pagesPerRun; ++page) {
            // Read anew for each page because the import moves it: after a page whose `next` is
            // 500, the next request asks from 500.
            const qint64 cursor =
                co_await m_history.run([database, server] { return database->cursor(server); });
            const CollectorClient fetching = client();
            // The request is awaited outside m_history, so a slow network does not hold up the
            // database jobs.
            const CollectorPage received = co_await fetching.records(cursor);
            stored += co_await m_history.run([database, received, cursor, server] {
                return importCounting(*database, received, cursor, server);
            });
            // Stays true when the loop ends at the page limit, and the message then announces more
            // data.
            more = received.hasMore;
            if (!more)
                break;
        }

        // Reached only when all pages of the run went in. After an error the pages already
        // imported stay stored, but the records shown are not refreshed by this run.
        co_await readHistory();
        // Loading does not fetch the sources, so the first run does; later runs ask again only
        // while the list is empty.
        if (m_sources.isEmpty()) {
            const CollectorClient listing = client();
            setSources(co_await listing.sources());
        }
        setMessage(QString::number(stored) + QStringLiteral(" Messwerte übernommen. ") +
                   (more ? QStringLiteral("Weitere Daten folgen beim nächsten Abruf.")
                         : QStringLiteral("Verlauf ist synchronisiert.")));
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Pi-Synchronisierung: ") + errorText(error));
    }
}

QCoro::Task<> CollectorStore::readHistory()
{
    const QString root = m_root;
    // Taken before the job is queued, so waiting behind other jobs does not move the window.
    const QDateTime at = now();
    setRecords(co_await m_history.run([root, at] { return recentRecords(root, at); }));
}

// Failures go into the storage message and no further, so they do not overwrite the connection
// message or keep loadOnce from becoming ready.
QCoro::Task<> CollectorStore::maintainStorage()
{
    const QString root = m_root;
    const QDateTime at = now();
    try {
        setStorageMessage(co_await m_history.run([root, at] { return upkeep(root, at); }));
    } catch (const std::exception& error) {
        setStorageMessage(QStringLiteral("Datenpflege fehlgeschlagen: ") + errorText(error));
    }
}

void CollectorStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void CollectorStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void CollectorStore::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

// Signals even when nothing changed, as do the setters for sources and records; the text and flag
// setters skip equal values.
void CollectorStore::setStatus(const CollectorStatus& status)
{
    m_status = status;
    emit statusChanged();
}

void CollectorStore::setSources(const QList<CollectorSource>& sources)
{
    m_sources = sources;
    emit sourcesChanged();
}

void CollectorStore::setRecords(const QList<CollectorRecord>& records)
{
    m_records = records;
    emit recordsChanged();
}

void CollectorStore::setStorageMessage(const QString& message)
{
    if (m_storageMessage == message)
        return;
    m_storageMessage = message;
    emit storageMessageChanged();
}
