#include "Settings.h"

#include "FileSync.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// a process killed meanwhile leaves both, and one killed while this removed
// them may leave the copy alone, or QLockFile's own "<file>.lock.rmlock".
// Checked on every open (a stat and a short listing while there are none),
// as a later start is the first to see them.
void removeLeftovers(const QString& path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    const QString removalLock = lockPath + QStringLiteral(".rmlock");
    if (QFileInfo::exists(removalLock) && unheld(removalLock))
        QFile::remove(removalLock);
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    const QStringList copyPattern{file.fileName() + QStringLiteral(".??????")};
    const bool locked = QFileInfo::exists(lockPath);
    if (!locked && folder.entryList(copyPattern, QDir::Files | QDir::Hidden).isEmpty())
        return;
    QLockFile lock(lockPath);
    // QLockFile itself takes over the lock of a dead process it can read; one
    // killed before it wrote its own details is found by the missing flock.
    // A copy without a lock is a dead writer's too: writers hold the lock.
    if (!lock.tryLock(0) && !(locked && unheld(lockPath) && QFile::remove(lockPath) && lock.tryLock(0)))
        return;
    for (const QString& name : folder.entryList(copyPattern, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
    lock.unlock();
}

// QSettings puts its file in place by a rename (a new one by a link) and
// leaves the folder unsynced; a handle that wrote syncs it when it goes, and
// the folder's parent too when the file is new.
class DurableSettings : public QSettings
{
public:
    explicit DurableSettings(const QString& path)
        : QSettings(path, QSettings::IniFormat), m_path(path), m_before(identity(path))
    {
    }
    ~DurableSettings() override
    {
        sync();
        if (identity(m_path) == m_before)
            return;
        const QString folder = QFileInfo(m_path).absolutePath();
        FileSync::syncFolder(folder);
        if (m_before.isEmpty())
            FileSync::syncFolder(QFileInfo(folder).absolutePath());
    }
    DurableSettings(const DurableSettings&) = delete;
    DurableSettings& operator=(const DurableSettings&) = delete;

private:
    // Which file the name stands for, and when it last changed; empty when none.
    static QByteArray identity(const QString& path)
    {
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return {};
        return QByteArray::number(quint64(status.st_ino)) + ' ' +
               QByteArray::number(qint64(status.st_mtim.tv_sec)) + ' ' +
               QByteArray::number(qint64(status.st_mtim.tv_nsec));
    }

    QString m_path;
    QByteArray m_before;
};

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
    return std::make_unique<DurableSettings>(path);
}

} // namespace Settings
