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
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gespeichert werden: %2")
                        .arg(QFileInfo(path).fileName(), reason));
}

// A write in progress is "<name>.<pid>.<n>.tmp" beside its file; one whose
// writer has died (killed in the middle of a save) is removed by the next
// write or read of a file in that folder.
QString tempPath(const QString& path)
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1.%2.%3.tmp").arg(path).arg(::getpid()).arg(counter++);
}

void removeLeftovers(const QString& path)
{
    const QFileInfo info(path);
    const QString folderPath = info.absolutePath();
    // A folder is searched again only once it changed: reads are many, and a
    // leftover appears only when a writer dies.
    static QMutex searched;
    static QHash<QString, qint64> unchangedSince;
    const auto changed = [&folderPath]() -> qint64 {
        struct stat status;
        if (::stat(QFile::encodeName(folderPath).constData(), &status) != 0)
            return -1;
        return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    };
    const qint64 before = changed();
    {
        const QMutexLocker lock(&searched);
        if (before >= 0 && unchangedSince.value(folderPath, -1) == before)
            return;
    }
    static const QRegularExpression ownTemp(QStringLiteral("^(.+)\\.(\\d+)\\.\\d+\\.tmp$"));
    const QDir folder(folderPath);
    bool alive = false;
    for (const QString& name : folder.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = ownTemp.match(name);
        if (!match.hasMatch())
            continue;
        const pid_t writer = pid_t(match.captured(2).toLongLong());
        if (writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH)
            QFile::remove(folder.filePath(name));
        else
            alive = true;
    }
    // A write under way is looked at again next time.
    const QMutexLocker lock(&searched);
    if (alive)
        unchangedSince.remove(folderPath);
    else
        unchangedSince.insert(folderPath, before);
}

// The temporary file for target, created; -1 with errno set.
int create(const QString& target, QString& temp)
{
    temp = tempPath(target);
    return ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    const int fd = create(target, temp);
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

    removeLeftovers(path);
    if (backup == Backup::PreviousBytes && info.exists()) {
        // The backup is written first, so a failure here leaves both files as they were.
        replace(backupPath(path), read(path));
    }
    replace(path, bytes);
}

QByteArray read(const QString& path)
{
    removeLeftovers(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gelesen werden: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    return file.readAll();
}

} // namespace AtomicFile
