#include "Settings.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A lock file no live QLockFile holds: its holder keeps an flock on it.
bool unheld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// QSettings writes under "<file>.lock" through a temporary "<file>.XXXXXX";
// a process killed meanwhile leaves both. The lock is checked on every open
// (one stat while there is none), as a later start is the first to see them.
void removeLeftovers(const QString& path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    if (!QFileInfo::exists(lockPath))
        return;
    QLockFile lock(lockPath);
    // QLockFile itself takes over the lock of a dead process it can read; one
    // killed before it wrote its own details is found by the missing flock.
    if (!lock.tryLock(0) && !(unheld(lockPath) && QFile::remove(lockPath) && lock.tryLock(0)))
        return;
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    for (const QString& name :
         folder.entryList({file.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
    lock.unlock();
}

} // namespace

namespace Settings {

std::unique_ptr<QSettings> open()
{
    // An explicit file name, so the location follows XDG_CONFIG_HOME even when
    // it changes during the process (tests do that).
    return openFile(Paths::settingsFile());
}

std::unique_ptr<QSettings> openFile(const QString& path)
{
    removeLeftovers(path);
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace Settings
