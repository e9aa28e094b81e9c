#include "AtomicFile.h"

#include "AppError.h"
#include "FileSync.h"
#include "WriterLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gespeichert werden: %2")
                        .arg(QFileInfo(path).fileName(), reason));
}

// A write in progress is "<name>.<pid>.<n>.tmp" beside its file, under its
// writer's lock from its creation until the file is in place.
QString tempPath(const QString& path)
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1.%2.%3.tmp").arg(path).arg(::getpid()).arg(counter++);
}

// Removes the temporary file if its writer is gone; false while one writes it.
bool removeIfAbandoned(const QString& path)
{
    WriterLock lock = WriterLock::takeAbandoned(path);
    lock.remove();
    return lock.state() != WriterLock::State::Taken;
}

enum class Access
{
    Read,
    Write,
};

void removeLeftovers(const QString& path, Access access)
{
    const QFileInfo info(path);
    const QString folderPath = info.absolutePath();
    // A folder is searched again only once it changed: reads are many, and a
    // leftover appears only when a writer dies. A writer that was alive at the
    // last search leaves no change when it dies, so writes search again while
    // one was seen.
    struct Searched
    {
        qint64 changed;
        bool writers;
    };
    static QMutex searchedLock;
    static QHash<QString, Searched> searched;
    const auto changed = [&folderPath]() -> qint64 {
        struct stat status;
        if (::stat(QFile::encodeName(folderPath).constData(), &status) != 0)
            return -1;
        return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    };
    const qint64 before = changed();
    {
        const QMutexLocker lock(&searchedLock);
        const auto known = searched.constFind(folderPath);
        if (before >= 0 && known != searched.constEnd() && known->changed == before &&
            (access == Access::Read || !known->writers))
            return;
    }
    static const QRegularExpression ownTemp(QStringLiteral("^.+\\.\\d+\\.\\d+\\.tmp$"));
    const QDir folder(folderPath);
    bool writers = false;
    for (const QString& name : folder.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
        if (ownTemp.match(name).hasMatch() && !removeIfAbandoned(folder.filePath(name)))
            writers = true;
    }
    const QMutexLocker lock(&searchedLock);
    searched.insert(folderPath, Searched{before, writers});
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            FileSync::calls.write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Written, synced, renamed into place, its folder synced: in this order, so
// that a save that returns is on disk whole and a power cut at any step
// leaves the old file or the new one.
void replace(const QString& path, const QByteArray& bytes)
{
    // A link is followed, so the file it points at is replaced.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    // A dead writer's file under the same name (its PID reused) or a cleaner
    // that came first: the next name.
    QString temp;
    WriterLock lock = WriterLock::createUnderNewName([&target] { return tempPath(target); }, temp);
    if (!lock.held())
        fail(path, qt_error_string(lock.error()));
    const int fd = lock.fd();
    const auto abandon = [&](int code) {
        lock.remove();
        lock.release();
        fail(path, code != 0 ? qt_error_string(code)
                             : QStringLiteral("Die Daten wurden nicht vollständig geschrieben."));
    };
    if (struct stat existing; ::stat(QFile::encodeName(target).constData(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    // A short write (a full disk, a size limit) is caught here, before the
    // file could be put in place cut off.
    errno = 0;
    if (!writeAll(fd, bytes))
        abandon(errno);
    if (FileSync::calls.fdatasync(fd) != 0)
        abandon(errno);
    if (!FileSync::rename(temp, target, FileSync::Existing::Replace))
        abandon(errno);
    // The lock goes only now: until the rename the name is the writer's.
    lock.release();
}

} // namespace

namespace AtomicFile {

QString backupPath(const QString& path)
{
    // Only the file name's last extension goes; a dot in a folder name is no extension.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > slash ? path.left(dot) : path;
    return base + QStringLiteral(".backup.json");
}

void write(const QString& path, const QByteArray& bytes, Backup backup)
{
    const QFileInfo info(path);
    if (!FileSync::makeFolders(info.absolutePath()))
        fail(path, QStringLiteral("Der Ordner kann nicht angelegt werden."));

    removeLeftovers(path, Access::Write);
    if (backup == Backup::PreviousBytes && info.exists()) {
        // The backup is written first, so a failure here leaves both files as they were.
        replace(backupPath(path), read(path));
    }
    replace(path, bytes);
}

QByteArray read(const QString& path, qint64 limit)
{
    removeLeftovers(path, Access::Read);
    FileRead::Result file = FileRead::whole(path, limit);
    if (!file.read())
        throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gelesen werden: %2")
                            .arg(QFileInfo(path).fileName(), file.reason()));
    return std::move(file.bytes);
}

} // namespace AtomicFile
