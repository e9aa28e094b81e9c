#include "AtomicFile.h"

#include "AppError.h"
#include "FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gespeichert werden: %2")
                        .arg(QFileInfo(path).fileName(), reason));
}

// A write in progress is "<name>.<pid>.<n>.tmp" beside its file. Its writer
// holds a lock on it from its creation until the file is in place: a lock of
// the open file description, which ends with the writer and tells two threads
// of one process apart (a PID is reused and differs between PID namespaces; a
// classic fcntl lock belongs to the whole process). A cleaner removes a
// temporary file only while it holds that lock itself and the name still
// names the file it locked. A writer that holds its lock checks the same, so
// a cleaner that came between the creation and the lock makes it take the
// next name: no file is ever removed while it is written.
QString tempPath(const QString& path)
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1.%2.%3.tmp").arg(path).arg(::getpid()).arg(counter++);
}

bool lockWhole(int fd, short type, int command)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int result;
    do {
        result = ::fcntl(fd, command, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool namesFile(const QByteArray& path, int fd)
{
    struct stat named, open;
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// A file system without such locks (EINVAL, ENOLCK) has writers that hold none
// and cleaners that remove nothing.
bool locksUnsupported(int code)
{
    return code == EINVAL || code == ENOLCK || code == ENOTSUP;
}

// Removes the temporary file if its writer is gone; false while one writes it.
bool removeIfAbandoned(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return true;
    struct stat status;
    bool abandoned = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (abandoned && !lockWhole(fd, F_RDLCK, F_OFD_SETLK))
        abandoned = false;
    if (abandoned && namesFile(name, fd))
        ::unlink(name.constData());
    ::close(fd);
    return abandoned;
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

// The temporary file for target, created and locked; -1 with errno set.
int createLocked(const QString& target, QString& temp)
{
    // A dead writer's file under the same name (its PID reused) or a cleaner
    // that came first: the next name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = tempPath(target);
        const QByteArray name = QFile::encodeName(temp);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (!lockWhole(fd, F_WRLCK, F_OFD_SETLK)) {
            const int code = errno;
            if (locksUnsupported(code))
                return fd;
            // A cleaner that holds the lock removes the file: the next name,
            // never a wait for it.
            const bool cleaner = code == EAGAIN || code == EACCES;
            if (!cleaner)
                ::unlink(name.constData());
            ::close(fd);
            if (cleaner)
                continue;
            errno = code;
            return -1;
        }
        if (namesFile(name, fd))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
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
    QString temp;
    const int fd = createLocked(target, temp);
    if (fd < 0)
        fail(path, qt_error_string(errno));
    const QByteArray tempName = QFile::encodeName(temp);
    const auto abandon = [&](int code) {
        ::unlink(tempName.constData());
        ::close(fd);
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
    ::close(fd);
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

QByteArray read(const QString& path)
{
    removeLeftovers(path, Access::Read);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gelesen werden: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    return file.readAll();
}

} // namespace AtomicFile
