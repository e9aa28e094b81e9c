/*
 * Opens a file, locks it without waiting, and then checks that the name still means the file that
 * was locked; only after that check is the result Held. A writer comes in through create(), a
 * cleaner through takeAbandoned(), and both follow this order. The open descriptor carries the
 * lock, so moving an object hands over the descriptor and closing it ends the lock. A cleaner
 * calls remove() first and release() second.
 */
#include "WriterLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The zeroed start and length cover the whole file however far it grows. F_OFD_SETLK returns at
// once on a conflict, and errno is left for the caller to read.
bool lockWhole(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Device and inode together identify a file. lstat does not follow links, so a symbolic link put
// under the name counts as another file.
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

} // namespace

WriterLock::WriterLock(State state, int fd, QByteArray name, int error)
    : m_state(state), m_fd(fd), m_name(std::move(name)), m_error(error)
{
}

// The source gives up its descriptor, so its destructor neither closes the file nor ends the lock.
WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_state(other.m_state), m_fd(std::exchange(other.m_fd, -1)), m_name(std::move(other.m_name)),
      m_error(other.m_error)
{
    other.m_state = State::Missing;
}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept
{
    // Without this test a self-assignment would close its own descriptor and lose the lock.
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, State::Missing);
        m_fd = std::exchange(other.m_fd, -1);
        m_name = std::move(other.m_name);
        m_error = other.m_error;
    }
    return *this;
}

WriterLock::~WriterLock()
{
    release();
}

WriterLock WriterLock::create(const QString& path)
{
    QByteArray name = QFile::encodeName(path);
    // O_EXCL makes exactly one creator win a name. O_CLOEXEC keeps a program started later from
    // inheriting the descriptor, which would keep the lock alive after this process.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        return {code == EEXIST ? State::Taken : State::Failed, -1, {}, code};
    }
    if (!lockWhole(fd, F_WRLCK)) {
        const int code = errno;
        if (locksUnsupported(code))
            return {State::Held, fd, std::move(name), 0};
        // A cleaner that holds the lock removes the file: another name, never
        // a wait for it.
        const bool cleaner = code == EAGAIN || code == EACCES;
        // The errno was saved above because unlink and close may change it.
        if (!cleaner)
            ::unlink(name.constData());
        ::close(fd);
        return {cleaner ? State::Taken : State::Failed, -1, {}, code};
    }
    // A cleaner may have locked and unlinked the new file before the lock above was tried. The
    // lock then succeeds on a file without a name, and work under it would be lost.
    if (!namesFile(name, fd)) {
        ::close(fd);
        return {State::Taken, -1, {}, 0};
    }
    return {State::Held, fd, std::move(name), 0};
}

WriterLock WriterLock::createUnderNewName(const std::function<QString()>& nextName, QString& path)
{
    WriterLock lock = create(path = nextName());
    // The first try came before the loop, so attempts 1 to 99 make 100 names in all. Failed ends
    // it at once, since another name would not help.
    for (int attempt = 1; attempt < 100 && lock.state() == State::Taken; ++attempt)
        lock = create(path = nextName());
    if (lock.state() == State::Taken)
        return {State::Failed, -1, {}, EEXIST};
    return lock;
}

WriterLock WriterLock::takeAbandoned(const QString& path)
{
    QByteArray name = QFile::encodeName(path);
    // Read-only, so that a file whose mode forbids writing can still be judged;
    // a read lock conflicts with the writer's all the same.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        return {code == ENOENT ? State::Missing : State::Failed, -1, {}, code};
    }
    struct stat status;
    // Where locks are unsupported this fails too, and the file counts as Taken, so it is left
    // alone.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !lockWhole(fd, F_RDLCK)) {
        ::close(fd);
        return {State::Taken, -1, {}, 0};
    }
    if (!namesFile(name, fd)) {
        // Since it was opened, its writer put it in place or a cleaner removed it.
        struct stat named;
        // Just ENOENT proves the name gone; another file under it, or any other lstat error, gives
        // Taken.
        const bool gone = ::lstat(name.constData(), &named) != 0 && errno == ENOENT;
        ::close(fd);
        return {gone ? State::Missing : State::Taken, -1, {}, 0};
    }
    return {State::Held, fd, std::move(name), 0};
}

void WriterLock::remove()
{
    if (m_fd >= 0)
        ::unlink(m_name.constData());
}

void WriterLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second release(), such as the destructor's, do nothing, and remove() after it as
    // well.
    m_fd = -1;
}
