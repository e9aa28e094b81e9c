/*
 * Creates the non-regular entries that reads are tested against, reports the type of an entry, and
 * watches a FIFO for readers. The watch runs its own thread, which polls the path until the
 * destructor raises m_stopping and joins it. Creation and lookup are plain system calls that
 * report failure by false or 0.
 */
#include "SpecialFiles.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace TestSupport {

bool makeSpecialFile(SpecialFile kind, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case SpecialFile::Fifo:
        return ::mkfifo(native.constData(), 0644) == 0;
    case SpecialFile::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must also hold the closing zero: with its 108 bytes on Linux, a name of 107
        // bytes fits and one of 108 is refused.
        if (size_t(native.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // The bound name stays in the folder after the socket is closed.
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }
    case SpecialFile::LinkToZero:
        return ::symlink("/dev/zero", native.constData()) == 0;
    case SpecialFile::Folder:
        return ::mkdir(native.constData(), 0755) == 0;
    }
    return false;
}

mode_t entryType(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

FifoWatch::FifoWatch(const QString& path)
{
    m_thread = std::thread([this, native = QFile::encodeName(path)] {
        std::unique_lock lock(m_lock);
        // wait_for returns the predicate's value, so a time-out gives false and runs another
        // round, even when the FIFO does not exist yet. The lock is free only during the wait.
        while (!m_stop.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stopping; })) {
            struct stat info
            {
            };
            if (::lstat(native.constData(), &info) != 0 || !S_ISFIFO(info.st_mode))
                continue;
            // A FIFO opens for writing without waiting only while a reader is there.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_opened = true;
                ::close(fd);
            }
        }
    });
}

FifoWatch::~FifoWatch()
{
    {
        const std::lock_guard lock(m_lock);
        // Changed under the lock, so the notification cannot fall between the thread's test of the
        // flag and its sleep.
        m_stopping = true;
    }
    m_stop.notify_one();
    m_thread.join();
}

} // namespace TestSupport
