#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A chosen folder remembered across starts: its absolute path, its inode and,
// where one is known, the UUID of the file system it lies on. A removable
// drive keeps its file-system UUID across plugging, unlike the device number,
// so a different drive or a new folder at the same path is told apart.
struct FolderReference
{
    QString path;
    quint64 inode = 0;
    QString fileSystem; // empty when the system names none

    // The folder as it is now; absent when it is not a folder.
    static std::optional<FolderReference> of(const QString& folder);

    // The stored form: {"path": …, "inode": …, "fileSystem": …} as compact JSON.
    QByteArray encoded() const;
    // Absent for bytes of any other form.
    static std::optional<FolderReference> decode(const QByteArray& bytes);

    // The folder's path when it is still the folder that was chosen. Throws
    // MeterError naming the path when it is gone, and the stale sentence when
    // another folder or drive has taken its place.
    QString resolve() const;

    bool operator==(const FolderReference&) const = default;
};
