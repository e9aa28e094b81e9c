/*
 * Changes names and folders so that the change outlasts a power cut: rename() and makeFolders()
 * follow each change with syncFolder() on the folder that lists it. Syncs and renames run through
 * the replaceable table `calls`. Callers read the reason for a failure from errno, so it is saved
 * across each close.
 */
#include "FileSync.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSync {

Calls calls{::write, ::fdatasync, ::fsync, ::renameat2};

namespace {

QString parentOf(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

bool exists(const QByteArray& path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

} // namespace

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A file system that cannot sync a folder (EINVAL) keeps no list to lose.
    const bool synced = calls.fsync(fd) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(fd);
    errno = code;
    return synced;
}

bool rename(const QString& from, const QString& to, Existing existing, bool* renamed)
{
    if (renamed)
        *renamed = false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (existing == Existing::Replace || existing == Existing::Exchange) {
        const unsigned int flags = existing == Existing::Exchange ? RENAME_EXCHANGE : 0;
        if (calls.renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), flags) != 0)
            return false;
    } else if (calls.renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                               RENAME_NOREPLACE) != 0) {
        // A file system without the flag: the check and the rename are two steps.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return false;
        if (exists(target)) {
            errno = EEXIST;
            return false;
        }
        if (calls.renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0) != 0)
            return false;
    }
    // Set before the syncs, so a caller can tell a rename that failed from one that happened but
    // may not be on disk yet.
    if (renamed)
        *renamed = true;
    const QString targetFolder = parentOf(to);
    const QString sourceFolder = parentOf(from);
    // The new name is synced first: in the other order a power cut between the two could keep the
    // removal and lose the arrival. Within one folder a single sync covers both.
    return syncFolder(targetFolder) && (sourceFolder == targetFolder || syncFolder(sourceFolder));
}

bool syncFile(const QString& path)
{
    // A read-only descriptor is enough: fdatasync flushes the file's data whichever descriptor
    // wrote it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = calls.fdatasync(fd) == 0;
    const int code = errno;
    ::close(fd);
    errno = code;
    return synced;
}

bool makeFolders(const QString& folder)
{
    QStringList missing;
    // Climbs to the nearest existing ancestor. With /a present, /a/b/c gives the list /a/b,
    // /a/b/c; each is made and its parent synced before the next.
    for (QString at = QDir::cleanPath(QDir(folder).absolutePath()); !exists(QFile::encodeName(at));
         at = parentOf(at)) {
        missing.prepend(at);
        if (at == parentOf(at))
            break;
    }
    for (const QString& path : missing) {
        // EEXIST is accepted because another process may have made the folder in the meantime; the
        // sync still follows.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!syncFolder(parentOf(path)))
            return false;
    }
    // The climb stops at whatever exists, a plain file too, which is caught here.
    if (!QFileInfo(folder).isDir()) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool syncTree(const QString& root)
{
    // The iterator does not yield the root itself, hence the separate sync at the end.
    QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        if (!syncFolder(folders.next()))
            return false;
    }
    return syncFolder(root);
}

} // namespace FileSync
