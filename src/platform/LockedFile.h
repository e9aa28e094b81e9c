#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A file that several writers append to, each under an exclusive advisory
// lock held from lock() until the object goes. Every step answers whether it
// worked; errno tells why one did not.
class LockedFile
{
public:
    // Creates the file empty when it does not exist yet.
    static bool createIfAbsent(const QString& path);

    // Opens the file for reading and writing; isOpen() tells whether it did.
    explicit LockedFile(const QString& path);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Waits for the exclusive lock.
    bool lock();
    // The file's length, or none.
    std::optional<qint64> size() const;
    // The byte at offset, or none.
    std::optional<char> byteAt(qint64 offset) const;
    // Writes all bytes at the end.
    bool append(const QByteArray& bytes);
    // Flushes the file's data and size to the disk.
    bool sync();

private:
    int m_fd;
    bool m_locked = false;
};
