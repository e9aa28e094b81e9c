/*
 * Appends to a shared file through one descriptor that also carries the lock. The order is
 * createIfAbsent(), construction, isOpen(), lock(), then size(), byteAt() and append(), with
 * sync() last, before destruction lets other writers in.
 */
#include "LockedFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool LockedFile::createIfAbsent(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), F_OK) == 0)
        return true;
    // Without O_EXCL or O_TRUNC, a file that another writer created since the check is simply
    // opened and keeps its content.
    const int created = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (created < 0)
        return false;
    ::close(created);
    return true;
}

LockedFile::LockedFile(const QString& path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
{
}

LockedFile::~LockedFile()
{
    if (m_fd < 0)
        return;
    // An explicit unlock frees the lock even while a forked child holds a copy of the descriptor;
    // close alone would not.
    if (m_locked)
        ::flock(m_fd, LOCK_UN);
    ::close(m_fd); // a failing close is ignored: sync() reported the write
}

bool LockedFile::lock()
{
    int locked;
    do {
        locked = ::flock(m_fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    m_locked = locked == 0;
    return m_locked;
}

std::optional<qint64> LockedFile::size() const
{
    const off_t length = ::lseek(m_fd, 0, SEEK_END);
    if (length < 0)
        return std::nullopt;
    return qint64(length);
}

std::optional<char> LockedFile::byteAt(qint64 offset) const
{
    char byte = 0;
    // pread leaves the file offset alone and returns 0 at or past the end, which gives none.
    if (::pread(m_fd, &byte, 1, off_t(offset)) != 1)
        return std::nullopt;
    return byte;
}

bool LockedFile::append(const QByteArray& bytes)
{
    if (::lseek(m_fd, 0, SEEK_END) < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the next round goes on from `done`.
        const ssize_t written = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

bool LockedFile::sync()
{
    return ::fsync(m_fd) == 0;
}
