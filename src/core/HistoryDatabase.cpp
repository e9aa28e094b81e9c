/*
 * Keeps the history lines of each day in one SQLite file and hands a day back as the text of its
 * lines. New lines are checked and hashed first, then stored in one write transaction that drops
 * those whose digest is already known; appending, importing old files and synchronising share this
 * path. Reading joins a day's rows in sequence, and compaction replaces them by one compressed row
 * with the same content. The lock guards the connection and is recursive, because methods that
 * hold it call others that take it again.
 */
#include "HistoryDatabase.h"

#include "BackupFiles.h"
#include "Dates.h"
#include "Deflate.h"
#include "Json.h"
#include "MeterError.h"
#include "NumberText.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace {

using Sqlite::Transaction;
using Lock = std::lock_guard<std::recursive_mutex>;

// A day's row in history_files must exist before its batches, which refer to it. history_seen is
// separate from the batches, so a line is still recognised after compaction has removed its row. A
// seq is never handed out twice, which keeps later lines behind a folded block.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS history_files(
    path TEXT PRIMARY KEY,
    revision INTEGER NOT NULL DEFAULT 0,
    bytes INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS history_batches(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT NOT NULL REFERENCES history_files(path),
    data BLOB NOT NULL,
    compressed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS history_seen(
    path TEXT NOT NULL,
    digest TEXT NOT NULL,
    PRIMARY KEY(path, digest)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS history_migrations(
    path TEXT PRIMARY KEY,
    stamp TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS history_sync(
    server TEXT PRIMARY KEY,
    cursor INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS history_path ON history_batches(path, seq);
)";

// Has to match the number written out in prepareFile(), or the version would be written again on
// each open.
constexpr int schemaVersion = 1;

[[noreturn]] void invalid(const char* message)
{
    throw MeterError::invalid(QString::fromUtf8(message));
}

// Called while the members are initialised, before the connection opens: SQLite creates a missing
// file but no missing folder.
QString databaseFile(const QString& root)
{
    if (!QDir().mkpath(root))
        throw FileError(QStringLiteral("Der Datenordner %1 konnte nicht angelegt werden.").arg(root));
    return root + QStringLiteral("/history.sqlite3");
}

// Hashing the canonical form lets two spellings of the same records count as one line. The result
// is 64 hex characters.
QByteArray digest(const QJsonArray& records)
{
    return QCryptographicHash::hash(HistoryLines::canonical(records), QCryptographicHash::Sha256).toHex();
}

// Reads errno, so it must be called straight after the failed system call.
[[noreturn]] void fileSystemFailure(const QString& what, const QString& path)
{
    throw FileError(
        QStringLiteral("%1 %2 (%3)").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

// The direct entries of a history folder that look like day files, by name;
// none when the folder does not exist.
QStringList legacyNames(const QString& folderPath)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(folderPath).constData(), &info) != 0) {
        // Only a missing folder counts as empty; a folder that exists but cannot be examined is an
        // error.
        if (errno == ENOENT)
            return {};
        fileSystemFailure(QStringLiteral("Ordner nicht lesbar:"), folderPath);
    }
    std::error_code error;
    std::filesystem::directory_iterator it(QFile::encodeName(folderPath).toStdString(), error);
    QStringList names;
    // The error_code forms do not throw. A failed step ends the loop just as the last entry does.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // "history-2024-05-01.jsonl" gives "jsonl"; a name without a dot gives an empty extension
        // and is passed over.
        const QStringView extension = dot < 0 ? QStringView() : QStringView(name).mid(dot + 1);
        if (name.startsWith(QLatin1String("history-")) &&
            (extension == QLatin1String("json") || extension == QLatin1String("jsonl")))
            names.append(name);
    }
    // Without this test, a listing broken off halfway would pass for a complete one.
    if (error)
        throw FileError(QStringLiteral("Ordner nicht lesbar: %1 (%2)")
                            .arg(folderPath, QString::fromStdString(error.message())));
    // Directory order is arbitrary. Sorted, the names run by date, and a day's .json comes before
    // its .jsonl.
    names.sort();
    return names;
}

QByteArray readLegacyFile(const QString& path, const QString& name)
{
    // A file that grew since it was measured is refused as well.
    FileRead::Result file = FileRead::whole(path, HistoryDatabase::maximumDayBytes);
    if (file.failure == FileRead::Failure::TooLarge)
        throw MeterError::invalid(QStringLiteral("Ungültige Historien-Datei: ") + name);
    if (!file.read())
        throw FileError(
            QStringLiteral("Die Datei %1 konnte nicht gelesen werden: %2").arg(name, file.reason()));
    // The move is needed: a member of a local object is not moved on return by itself, and the
    // bytes would be copied.
    return std::move(file.bytes);
}

// A day's lines as checked before any is written: each as stored, with its
// line feed, and the digest that tells it apart.
struct CheckedLine
{
    QByteArray bytes;
    QByteArray digest;
};

struct CheckedDay
{
    // UTF-8, as bound to the statements. store() keeps views of it, so the list of days must stay
    // unchanged until store() returns.
    QByteArray path;
    QList<CheckedLine> lines;
};

CheckedDay checkedDay(const QString& path, const QByteArray& data)
{
    if (!HistoryDatabase::validDayPath(path))
        invalid("Ungültiger Historienpfad.");
    CheckedDay day{path.toUtf8(), {}};
    for (HistoryLines::Batch& batch : HistoryLines::parsedBatches(data)) {
        // Stored as written, with its line feed; only the digest uses the canonical form.
        batch.line.append('\n');
        day.lines.append({std::move(batch.line), digest(batch.records)});
    }
    return day;
}

// Checks the whole list before returning, so one bad path refuses the call before a row is
// written.
QList<CheckedDay> checkedDays(const QList<HistoryDatabase::DayData>& days)
{
    QList<CheckedDay> result;
    result.reserve(days.size());
    for (const HistoryDatabase::DayData& day : days)
        result.append(checkedDay(day.path, day.data));
    return result;
}

// Adds each line unless its digest is known for its day path, in the order
// given; inside a transaction the caller began. A day path's counts change
// once per call, not once per line.
void store(Sqlite::Connection& db, const QList<CheckedDay>& days)
{
    struct Added
    {
        QByteArrayView path;
        qint64 batches = 0;
        qint64 bytes = 0;
    };
    std::vector<Added> added;
    for (const CheckedDay& day : days) {
        // A day without lines leaves no row in history_files.
        if (day.lines.isEmpty())
            continue;
        // The same path may occur several times in the list, as recordLines() passes one entry per
        // line; they share one count.
        auto counts = std::find_if(added.begin(), added.end(),
                                   [&](const Added& entry) { return entry.path == day.path; });
        if (counts == added.end()) {
            // The foreign key of history_batches needs this row first. An existing row keeps its
            // revision and size.
            db.prepare("INSERT OR IGNORE INTO history_files(path) VALUES(?)").bindText(1, day.path).run();
            // Takes the iterator from insert(), because growing the vector invalidates older ones.
            counts = added.insert(added.end(), Added{day.path});
        }
        for (const CheckedLine& line : day.lines) {
            db.prepare("INSERT OR IGNORE INTO history_seen(path,digest) VALUES(?,?)")
                .bindText(1, day.path)
                .bindText(2, line.digest)
                .run();
            // Nothing inserted means the digest was known, from earlier or from this same call, so
            // the line is not stored again.
            if (db.changes() == 0)
                continue;
            db.prepare("INSERT INTO history_batches(path,data) VALUES(?,?)")
                .bindText(1, day.path)
                .bindBlob(2, line.bytes)
                .run();
            ++counts->batches;
            counts->bytes += line.bytes.size();
        }
    }
    for (const Added& counts : added) {
        // If the lines were all known, the revision stays as it was. With three lines of which one
        // is known, it rises by 2.
        if (counts.batches == 0)
            continue;
        db.prepare("UPDATE history_files SET revision=revision+?,bytes=bytes+? WHERE path=?")
            .bind(1, counts.batches)
            .bind(2, counts.bytes)
            .bindText(3, counts.path)
            .run();
    }
}

} // namespace

HistoryDatabase::HistoryDatabase(const QString& root)
    : m_root(root), m_db(databaseFile(root), QStringLiteral("Messdatenbank"),
                         QStringLiteral("Messdatenbank konnte nicht geöffnet werden."))
{
    m_db.setBusyTimeout(10000);
    // Switching a new file to WAL can report "locked" at once, without waiting
    // for the busy time-out, while another connection opens it too; try again
    // for as long as a writer would wait.
    QDeadlineTimer deadline(10000);
    for (;;) {
        try {
            prepareFile();
            return;
        } catch (const MeterError&) {
            // Only a busy or locked file is worth another try; other errors, and these after ten
            // seconds, go to the caller. Repeating is harmless, as the steps of prepareFile()
            // leave finished work alone.
            const int code = m_db.lastErrorCode();
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || deadline.hasExpired())
                throw;
        }
        QThread::msleep(10);
    }
}

void HistoryDatabase::prepareFile()
{
    // SQLite keeps WAL mode in the file, but the other two settings belong to the connection and
    // must be set on each open.
    m_db.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    m_db.execute(schema);
    // Setting the version is a write: writers open a connection per write,
    // so only a file that lacks it takes the write lock for it. The read is
    // over first: a write from inside a read could not wait for another
    // writer and would fail at once.
    bool current = false;
    {
        Sqlite::Statement version = m_db.prepare("PRAGMA user_version");
        // A new file reports version 0, so it gets the number below.
        current = version.step() && version.integer(0) == schemaVersion;
    }
    if (!current)
        m_db.execute("PRAGMA user_version=1");
}

// Asked for paths coming in and also for those read back from the database, since exportTo() turns
// them into file names.
bool HistoryDatabase::validDayPath(const QString& path)
{
    if (!BackupFiles::safePath(path))
        return false;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.size() == 2 && BackupFiles::folders().contains(components[0]) &&
           components[1].startsWith(QLatin1String("history-")) && path.endsWith(QLatin1String(".jsonl"));
}

void HistoryDatabase::append(const QByteArray& data, const QString& path)
{
    append(QList<DayData>{{path, data}});
}

void HistoryDatabase::append(const QList<DayData>& days)
{
    // Checked before the write lock is taken, so other writers wait only for the rows.
    const QList<CheckedDay> lines = checkedDays(days);

    const Lock lock(m_lock);
    // Takes the write lock at the start. Beginning as a reader and changing over at the first
    // insert could fail at once if another writer came between.
    Transaction transaction(m_db, Transaction::Mode::Immediate);
    store(m_db, lines);
    transaction.commit();
}

QList<HistoryDatabase::Entry> HistoryDatabase::entries(const std::optional<QString>& folder)
{
    const Lock lock(m_lock);
    // The slash keeps a folder from matching another whose name merely begins with it.
    const QString prefix = folder ? *folder + QLatin1Char('/') : QString();
    QList<Entry> result;
    Sqlite::Statement rows = m_db.prepare("SELECT path,revision,bytes FROM history_files ORDER BY path");
    while (rows.step()) {
        Entry entry{rows.text(0), rows.integer(1), rows.integer(2)};
        // Checked before the folder filter, so a bad path is reported whichever folder was asked
        // for.
        if (!validDayPath(entry.path))
            invalid("Ungültiger Pfad in der Messdatenbank.");
        if (folder && !entry.path.startsWith(prefix))
            continue;
        result.append(std::move(entry));
    }
    return result;
}

// Plain and compressed rows may be mixed, as when lines arrive after a compaction. An unknown path
// gives empty bytes.
QByteArray HistoryDatabase::read(const QString& path)
{
    const Lock lock(m_lock);
    QByteArray day;
    // The size is asked first, so an oversized row is never loaded.
    Sqlite::Statement rows =
        m_db.prepare("SELECT CASE WHEN length(data)>100000000 THEN NULL ELSE data END,"
                     "compressed,length(data) FROM history_batches WHERE path=? ORDER BY seq");
    rows.bind(1, path);
    while (rows.step()) {
        // Has to come before column 0 is used, which is NULL for an oversized row. The number in
        // the query and maximumDayBytes must agree, or such a row could pass as empty.
        if (rows.integer(2) > maximumDayBytes)
            invalid("Historienblock zu groß.");
        if (rows.integer(1) == 1) {
            // The limit is what the day has left, so the rows together stay within the maximum,
            // not just each one.
            const std::optional<QByteArray> chunk =
                Deflate::decompress(rows.view(0), maximumDayBytes - day.size());
            if (!chunk)
                invalid("Tageshistorie über 100 MB.");
            day.append(*chunk);
        } else {
            const QByteArrayView chunk = rows.view(0);
            if (day.size() + chunk.size() > maximumDayBytes)
                invalid("Tageshistorie über 100 MB.");
            // Copies the bytes; the view is only good until the next step().
            day.append(chunk);
        }
    }
    return day;
}

// Each file is committed on its own, so a failure keeps those already imported. The old files stay
// in place; the stamps keep later runs from reading them again.
HistoryDatabase::LegacyImport HistoryDatabase::migrateLegacy()
{
    LegacyImport result;
    QStringList folders = BackupFiles::folders().values();
    // The folders come without a fixed order; sorting makes each run go the same way.
    folders.sort();
    for (const QString& folder : folders) {
        const QString folderPath = m_root + QLatin1Char('/') + folder;
        for (const QString& name : legacyNames(folderPath)) {
            const QString filePath = folderPath + QLatin1Char('/') + name;
            struct stat info
            {
            };
            // lstat() looks at the entry itself, where stat() would follow a link and hide it from
            // the next check.
            if (::lstat(QFile::encodeName(filePath).constData(), &info) != 0)
                fileSystemFailure(QStringLiteral("Datei nicht lesbar:"), filePath);
            // A link or an oversized file stops the whole import, whereas the entries below are
            // just passed over.
            if (S_ISLNK(info.st_mode) || info.st_size > maximumDayBytes)
                throw MeterError::invalid(QStringLiteral("Ungültige Historien-Datei: ") + name);
            // A folder or device that merely bears a day file's name holds no history.
            if (!S_ISREG(info.st_mode))
                continue;
            const double modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
            // Size and modification time stand for the content. If either changes, the file is
            // read again, and the digests drop the lines already stored.
            const QString stamp =
                QString::number(qint64(info.st_size)) + QLatin1Char(':') + NumberText::plain(modified);
            importLegacyFile(folder, name, stamp, result);
        }
    }
    return result;
}

void HistoryDatabase::importLegacyFile(const QString& folder, const QString& name, const QString& stamp,
                                       LegacyImport& result)
{
    const bool json = name.endsWith(QLatin1String(".json"));
    // Keeps the original extension, so a .json and a .jsonl of one day have separate stamps
    // although both feed the same day path.
    const QString key = folder + QLatin1Char('/') + name;
    const QString dayPath =
        folder + QLatin1Char('/') + name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".jsonl");
    if (!validDayPath(dayPath)) {
        ++result.skipped;
        return;
    }

    const Lock lock(m_lock);
    // Known files are told apart by a read, without waiting for the write lock.
    if (migrationStamp(key) == stamp)
        return;
    Transaction transaction(m_db, Transaction::Mode::Immediate);
    // Asked again under the write lock, since another process may have imported the file after the
    // first look.
    if (migrationStamp(key) == stamp) {
        transaction.commit();
        return;
    }

    // The stamp was taken before this read. A file changed in between will not match it on the
    // next run and is imported again.
    QByteArray bytes = readLegacyFile(m_root + QLatin1Char('/') + key, name);
    if (json) {
        // An old .json file holds the day as one array, which becomes a single line and so a
        // single batch.
        const QJsonDocument document = Json::parse(bytes);
        if (!document.isArray())
            invalid("Ungültige alte Tageshistorie.");
        bytes = HistoryLines::line(document.array());
    }
    // The lines and the stamp are committed together, so a file is never marked as done without
    // its lines.
    store(m_db, {checkedDay(dayPath, bytes)});
    m_db.prepare("INSERT OR REPLACE INTO history_migrations(path,stamp) VALUES(?,?)")
        .bind(1, key)
        .bind(2, stamp)
        .run();
    transaction.commit();
    ++result.imported;
}

// None for a file not imported before. The caller holds the lock.
std::optional<QString> HistoryDatabase::migrationStamp(const QString& key)
{
    Sqlite::Statement row = m_db.prepare("SELECT stamp FROM history_migrations WHERE path=?");
    row.bind(1, key);
    return row.step() ? std::optional(row.text(0)) : std::nullopt;
}

int HistoryDatabase::compact(const QString& before)
{
    // The strict form matters, because the date is compared as text below.
    if (!Dates::parse(before))
        invalid("Ungültiger Verdichtungsstichtag.");

    const Lock lock(m_lock);
    Transaction transaction(m_db, Transaction::Mode::Immediate);
    int folded = 0;
    // entries() returns a finished list, so no query is open on history_files while the days are
    // rewritten.
    for (const Entry& entry : entries()) {
        const QString name = entry.path.mid(entry.path.lastIndexOf(QLatin1Char('/')) + 1);
        // Skips the 8 characters of "history-" and takes the 10 of the date; in this form text
        // order is date order. With "2024-05-02", the day 2024-05-01 is folded and 2024-05-02
        // itself is not.
        if (!(name.mid(8, 10) < before))
            continue;

        Sqlite::Statement shape =
            m_db.prepare("SELECT count(*),min(compressed) FROM history_batches WHERE path=?");
        shape.bind(1, entry.path);
        if (!shape.step())
            continue;
        const qint64 rows = shape.integer(0);
        // A day without batches has nothing to fold.
        if (rows == 0 || (rows == 1 && shape.integer(1) == 1))
            continue;

        // Must be read before the rows are deleted. The size and revision in history_files stay,
        // since the day's content does not change.
        const QByteArray compressed = Deflate::compress(read(entry.path));
        m_db.prepare("DELETE FROM history_batches WHERE path=?").bind(1, entry.path).run();
        m_db.prepare("INSERT INTO history_batches(path,data,compressed) VALUES(?,?,1)")
            .bind(1, entry.path)
            .bindBlob(2, compressed)
            .run();
        ++folded;
    }
    transaction.commit();
    return folded;
}

void HistoryDatabase::exportTo(const QString& folder)
{
    // Held throughout; entries() and read() take it again on the same thread.
    const Lock lock(m_lock);
    // One read transaction: every day comes from the same state of the file.
    Transaction transaction(m_db, Transaction::Mode::Deferred);
    // The files hold the joined plain text, whether the rows are compressed or not.
    for (const Entry& entry : entries())
        AtomicFile::write(folder + QLatin1Char('/') + entry.path, read(entry.path));
    transaction.commit();
}

QString HistoryDatabase::integrity()
{
    const Lock lock(m_lock);
    // SQLite answers "ok" for a sound file, otherwise one row per problem, of which the first is
    // returned.
    Sqlite::Statement check = m_db.prepare("PRAGMA quick_check");
    return check.step() ? check.text(0) : QString();
}

qint64 HistoryDatabase::cursor(const QString& server)
{
    const Lock lock(m_lock);
    Sqlite::Statement row = m_db.prepare("SELECT cursor FROM history_sync WHERE server=?");
    row.bind(1, server);
    // A server not seen before starts at 0, so its first import must come with after = 0.
    return row.step() ? row.integer(0) : 0;
}

void HistoryDatabase::importBatches(const QString& server, qint64 after, qint64 next,
                                    const QList<DayData>& days)
{
    const QList<CheckedDay> lines = checkedDays(days);

    const Lock lock(m_lock);
    Transaction transaction(m_db, Transaction::Mode::Immediate);
    // The step only counts if it continues from the stored position. With after = 40 and next =
    // 55, a second import that also started at 40 finds 55 and is refused instead of moving the
    // cursor back.
    if (cursor(server) != after)
        invalid("Synchronisierung wurde zwischenzeitlich fortgesetzt.");
    // Lines and cursor are committed together, so the cursor never passes lines that were not
    // stored.
    store(m_db, lines);
    m_db.prepare("INSERT OR REPLACE INTO history_sync(server,cursor) VALUES(?,?)")
        .bind(1, server)
        .bind(2, next)
        .run();
    transaction.commit();
}

void HistoryDatabase::recordLines(const QList<std::pair<QString, QByteArray>>& lines)
{
    if (lines.isEmpty())
        return;
    QString root;
    QList<DayData> days;
    for (const auto& [dayFile, line] : lines) {
        const DayFile day = dayFileOf(dayFile);
        // The first line sets the root; a line from another root refuses the whole call before a
        // database is opened.
        if (days.isEmpty())
            root = day.root;
        else if (day.root != root)
            invalid("Ungültiger Historienpfad.");
        days.append({day.path, line});
    }
    // Opens a connection for this one write, creating folder and file if needed, and stores the
    // lines in one transaction.
    HistoryDatabase(root).append(days);
}

HistoryDatabase::DayFile HistoryDatabase::dayFileOf(const QString& file)
{
    // Taken apart as given, not normalised: "Tapo/../x" must not turn into
    // another folder's day.
    const qsizetype nameStart = file.lastIndexOf(QLatin1Char('/'));
    // "/data/Tapo/history-2024-05-01.jsonl" splits into root "/data" and path
    // "Tapo/history-2024-05-01.jsonl"; the path must still pass validDayPath().
    const QString parent = nameStart < 0 ? QString() : file.left(nameStart);
    const qsizetype folderStart = parent.lastIndexOf(QLatin1Char('/'));
    const QString folder = parent.mid(folderStart + 1);
    const QString path = folder + QLatin1Char('/') + file.mid(nameStart + 1);
    if (nameStart < 0 || !validDayPath(path))
        invalid("Ungültiger Historienpfad.");
    // "Tapo/x" has no root part and gets the current folder. "/Tapo/x" leaves an empty text, which
    // stands for "/".
    QString root = folderStart < 0 ? QStringLiteral(".") : parent.left(folderStart);
    if (root.isEmpty())
        root = QStringLiteral("/");
    return {root, path};
}
