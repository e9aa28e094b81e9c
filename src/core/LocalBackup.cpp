#include "LocalBackup.h"

#include "DataError.h"
#include "HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/FileCopy.h"
#include "platform/FileRead.h"
#include "platform/FileSync.h"
#include "platform/WriterLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace LocalBackup {
namespace {

const QString excludedFile = QStringLiteral(".excluded.json");
const QString markerFile = QStringLiteral(".complete");

// Paths stay in the file system's own bytes, so a name that is not valid
// UTF-8 is still opened as it is.
fs::path nativePath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString text(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.generic_string()));
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::error_code(code, std::system_category()).message());
}

QString systemText(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message());
}

// The JSON writer's default form, which escapes "/" as "\/". Qt writes "/"
// as it is, and only ever inside strings, so escaping every slash of its
// output is exact.
QByteArray slashesEscaped(QByteArray json)
{
    return json.replace('/', "\\/");
}

QByteArray jsonString(const QString& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return slashesEscaped(array.sliced(1, array.size() - 2));
}

QByteArray jsonArray(const QStringList& values)
{
    return slashesEscaped(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

void makeFolder(const QString& path)
{
    if (!FileSync::makeFolders(path))
        throw FileError(QStringLiteral("Der Ordner %1 konnte nicht angelegt werden.").arg(path));
}

void removeQuietly(const QString& path)
{
    std::error_code ignored;
    fs::remove_all(nativePath(path), ignored);
}

// Either way with the source's modification time. A file removed since its
// folder was listed is not copied.
void cloneOrCopy(const fs::path& source, const fs::path& destination, const QString& relative)
{
    const int code = FileCopy::cloneOrCopy(source, destination);
    if (code != 0 && code != ENOENT)
        throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gesichert werden: %2")
                            .arg(relative, systemText(code)));
}

// Never more than the whole envelope may hold, whatever the file grew to.
QByteArray readFile(const fs::path& path, const QString& relative, qint64 limit)
{
    FileRead::Result file = FileRead::whole(text(path), limit, FileRead::Links::Refuse);
    if (!file.read())
        throw FileError(
            QStringLiteral("Die Datei „%1“ konnte nicht gelesen werden: %2").arg(relative, file.reason()));
    return std::move(file.bytes);
}

// Time first so that names sort by time; the random part tells apart two
// backups of the same second.
QString snapshotName()
{
    QString time = nowText();
    time.replace(QLatin1Char(':'), QLatin1Char('-'));
    return time + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
}

void exportHistory(const QString& root, const QString& pending)
{
    HistoryDatabase history(root);
    history.migrateLegacy();
    history.exportTo(pending);
}

// Copies every supported file of root below pending and returns what was
// left out. The walk follows no link, and the snapshots are not part of it.
QStringList copySupportedFiles(const QString& root, const QString& pending)
{
    const fs::path rootPath = nativePath(root);
    const fs::path target = nativePath(pending);
    std::error_code error;
    fs::recursive_directory_iterator walk(rootPath, error);
    if (error)
        throw DataError::schema(QStringLiteral("Datenordner nicht lesbar."));

    QStringList excluded;
    for (const fs::recursive_directory_iterator end; walk != end;) {
        const fs::path relative = walk->path().lexically_relative(rootPath);
        const QString relativeText = text(relative);
        if (relativeText == snapshotsFolder) {
            walk.disable_recursion_pending();
        } else {
            const fs::file_status status = walk->symlink_status(error);
            if (error == std::errc::no_such_file_or_directory) {
                // Gone since the folder was listed: the stores save while a
                // backup runs, and a save's temporary file is renamed away.
            } else if (error) {
                throw FileError(QStringLiteral("Die Eigenschaften von „%1“ sind nicht lesbar: %2")
                                    .arg(relativeText, systemText(error)));
            } else if (fs::is_symlink(status)) {
                // Named by where the link lies, not by where it points.
                excluded.append(relativeText + QStringLiteral(" (Verknüpfung)"));
            } else if (fs::is_directory(status)) {
                // Descended into by the walk.
            } else if (fs::is_regular_file(status) && BackupFiles::supported(relativeText)) {
                // Legacy day files reach the snapshot through the history export.
                if (!relative.filename().string().starts_with("history-")) {
                    makeFolder(text(target / relative.parent_path()));
                    cloneOrCopy(walk->path(), target / relative, relativeText);
                }
            } else if (!relativeText.startsWith(QLatin1String("history.sqlite3"))) {
                excluded.append(relativeText);
            }
        }
        walk.increment(error);
        if (error)
            throw FileError(
                QStringLiteral("Der Datenordner ist nicht vollständig lesbar: %1").arg(systemText(error)));
    }
    std::sort(excluded.begin(), excluded.end());
    return excluded;
}

bool isCompleteSnapshot(const fs::path& folder)
{
    const FileRead::Result marker =
        FileRead::whole(text(folder / markerFile.toStdString()), qint64(completeMarker.size()));
    return marker.read() && marker.bytes == QByteArray(completeMarker.data(), completeMarker.size());
}

// ".pending-pid<pid>-<name>": a snapshot being written, or an old one on its
// way out. Its writer holds the lock of "<folder>.lock" beside it from before
// the folder is made until it is renamed or removed, so a cleaner tells a
// live writer from a dead one whoever has that PID now.
QString pendingPath(const QString& snapshots, const QString& name)
{
    return QStringLiteral("%1/%2pid%3-%4").arg(snapshots, pendingPrefix).arg(::getpid()).arg(name);
}

const QString lockSuffix = QStringLiteral(".lock");

// A pending folder's lock, held while the object lives; its file goes first,
// so the folder must be renamed or removed by then.
class PendingLock
{
public:
    explicit PendingLock(WriterLock lock) : m_lock(std::move(lock)) {}
    ~PendingLock() { m_lock.remove(); }
    PendingLock(const PendingLock&) = delete;
    PendingLock& operator=(const PendingLock&) = delete;

private:
    WriterLock m_lock;
};

// Keeps the newest snapshots; pending folders, links and folders without
// the exact marker are not snapshots and stay untouched.
void prune(const QString& snapshots, const QString& newest)
{
    std::error_code error;
    fs::directory_iterator listing(nativePath(snapshots), error);
    if (error)
        throw FileError(
            QStringLiteral("Der Ordner %1 ist nicht lesbar: %2").arg(snapshots, systemText(error)));
    QStringList candidates;
    for (const fs::directory_iterator end; listing != end;) {
        const QString name = text(listing->path().filename());
        std::error_code linkError;
        const bool link = listing->is_symlink(linkError) && !linkError;
        if (!name.startsWith(QLatin1Char('.')) && !link && isCompleteSnapshot(listing->path()))
            candidates.append(name);
        listing.increment(error);
        if (error)
            throw FileError(
                QStringLiteral("Der Ordner %1 ist nicht lesbar: %2").arg(snapshots, systemText(error)));
    }
    std::sort(candidates.begin(), candidates.end(), std::greater<>());

    QStringList kept{QDir::cleanPath(newest)};
    for (const QString& name : candidates) {
        const QString path = QDir::cleanPath(snapshots + QLatin1Char('/') + name);
        if (path != kept.first())
            kept.append(path);
    }
    for (qsizetype i = retainedSnapshots; i < kept.size(); ++i) {
        // Renamed first: a removal cut short must not leave a marked, partial snapshot.
        const QString doomed = pendingPath(snapshots, QFileInfo(kept[i]).fileName());
        WriterLock lock = WriterLock::create(doomed + lockSuffix);
        // Taken: a backup of another thread removes this one right now.
        if (lock.state() == WriterLock::State::Taken)
            continue;
        if (!lock.held())
            throw FileError(QStringLiteral("Die alte Sicherung %1 konnte nicht entfernt werden: %2")
                                .arg(QFileInfo(kept[i]).fileName(), systemText(lock.error())));
        const PendingLock removing(std::move(lock));
        if (!FileSync::rename(kept[i], doomed))
            throw FileError(QStringLiteral("Die alte Sicherung %1 konnte nicht entfernt werden.")
                                .arg(QFileInfo(kept[i]).fileName()));
        fs::remove_all(nativePath(doomed), error);
        if (error)
            throw FileError(QStringLiteral("Die alte Sicherung %1 konnte nicht entfernt werden: %2")
                                .arg(QFileInfo(kept[i]).fileName(), systemText(error)));
    }
}

// A pending folder whose writer is gone was left by a backup or a removal
// that was killed: it goes, and so does a lock file left without its folder.
// One whose lock a writer holds, in this process or another, stays.
void removeStalePending(const QString& snapshots)
{
    static const QRegularExpression owned(QStringLiteral("^\\.pending-pid\\d+-"));
    const QDir folder(snapshots);
    QStringList pending;
    for (const QFileInfo& entry : folder.entryInfoList({pendingPrefix + QLatin1Char('*')},
                                                       QDir::Dirs | QDir::Files | QDir::Hidden |
                                                           QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        QString name = entry.fileName();
        if (!owned.match(name).hasMatch())
            continue;
        if (!entry.isDir()) {
            if (!name.endsWith(lockSuffix))
                continue;
            name.chop(lockSuffix.size());
        }
        pending.append(name);
    }
    pending.removeDuplicates();
    for (const QString& name : std::as_const(pending)) {
        const QString path = folder.filePath(name);
        // No lock file: the folder's writer finished, or another cleaner removed
        // the folder before its lock file.
        WriterLock lock = WriterLock::takeAbandoned(path + lockSuffix);
        if (lock.held() || lock.state() == WriterLock::State::Missing) {
            removeQuietly(path);
            lock.remove();
        }
    }
}

QStringList storedExclusions(const QString& file)
{
    const FileRead::Result stored = FileRead::whole(file, FileRead::defaultLimit);
    if (!stored.read())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored.bytes);
    QStringList names;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return {};
        names.append(value.toString());
    }
    return names;
}

} // namespace

QString snapshot(const QString& root)
{
    const QString snapshots = root + QLatin1Char('/') + snapshotsFolder;
    makeFolder(snapshots);
    removeStalePending(snapshots);
    // A cleaner that came between the lock file's creation and its lock: another name.
    QString name, pending, lockFile;
    WriterLock lock = WriterLock::createUnderNewName(
        [&] {
            name = snapshotName();
            pending = pendingPath(snapshots, name);
            return pending + lockSuffix;
        },
        lockFile);
    if (!lock.held())
        throw FileError(QStringLiteral("Der Ordner %1 konnte nicht angelegt werden: %2")
                            .arg(pending, systemText(lock.error())));
    const QString finished = snapshots + QLatin1Char('/') + name;
    {
        const PendingLock writing(std::move(lock));
        makeFolder(pending);
        try {
            exportHistory(root, pending);
            const QStringList excluded = copySupportedFiles(root, pending);
            AtomicFile::write(pending + QLatin1Char('/') + excludedFile, jsonArray(excluded));
            AtomicFile::write(pending + QLatin1Char('/') + markerFile,
                              QByteArray(completeMarker.data(), completeMarker.size()));
            // Every name in the snapshot is on disk before the snapshot is.
            if (!FileSync::syncTree(pending) || !FileSync::rename(pending, finished))
                throw FileError(
                    QStringLiteral("Die Sicherung %1 konnte nicht abgeschlossen werden.").arg(name));
        } catch (...) {
            removeQuietly(pending);
            throw;
        }
    }
    prune(snapshots, finished);
    return finished;
}

QByteArray envelope(const QString& snapshotFolder, const Limits& limits)
{
    const QString unreadable = QStringLiteral("Sicherung nicht lesbar.");
    const QString folder = QFileInfo(snapshotFolder).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw DataError::schema(unreadable);
    const fs::path folderPath = nativePath(folder);
    std::error_code error;
    fs::recursive_directory_iterator walk(folderPath, error);
    if (error)
        throw DataError::schema(unreadable);

    QStringList excluded = storedExclusions(folder + QLatin1Char('/') + excludedFile);
    struct Member
    {
        QString path;
        fs::path file;
    };
    QList<Member> members;
    qint64 estimate = 0;
    for (const fs::recursive_directory_iterator end; walk != end;) {
        const QString relative = text(walk->path().lexically_relative(folderPath));
        const fs::file_status status = walk->symlink_status(error);
        if (error)
            throw FileError(QStringLiteral("Die Eigenschaften von „%1“ sind nicht lesbar: %2")
                                .arg(relative, systemText(error)));
        if (fs::is_symlink(status)) {
            excluded.append(relative);
        } else if (!fs::is_regular_file(status)) {
            // Folders are descended into; nothing else is carried.
        } else if (BackupFiles::supported(relative)) {
            const std::uintmax_t size = walk->file_size(error);
            if (error)
                throw FileError(QStringLiteral("Die Größe von „%1“ ist nicht lesbar: %2")
                                    .arg(relative, systemText(error)));
            // The base64 text of the file, its key and the punctuation.
            estimate += relative.toUtf8().size() + 4 * ((qint64(size) + 2) / 3) + 16;
            if (estimate >= limits.archiveBytes - 1000000 || members.size() >= limits.files)
                throw DataError::schema(
                    QStringLiteral("JSON-Export überschreitet 512 MiB oder 100.000 Dateien. Die vollständige "
                                   "lokale Ordnersicherung bleibt erhalten."));
            members.append({relative, walk->path()});
        } else if (!relative.startsWith(QLatin1Char('.'))) {
            excluded.append(relative);
        }
        walk.increment(error);
        if (error)
            throw DataError::schema(unreadable);
    }

    // Every size is known before the first file is read, so an envelope
    // beyond the limits fails without loading anything; reading in key
    // order then writes each file straight into the envelope.
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.path < b.path; });
    QByteArray out;
    out.reserve(estimate + 256);
    out += "{\"created\":" + jsonString(nowText());
    out += ",\"encoding\":\"base64\",\"excluded\":" + jsonArray(excluded);
    out += ",\"files\":{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += jsonString(members[i].path);
        out += ":\"";
        out += slashesEscaped(readFile(members[i].file, members[i].path, limits.archiveBytes).toBase64());
        out += '"';
    }
    out += "},\"format\":\"Enlumo-backup-v1\"}";
    return out;
}

} // namespace LocalBackup
