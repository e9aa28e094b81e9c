#pragma once

#include "FileRead.h"

#include <QByteArray>
#include <QString>

// Files that are replaced as a whole: a reader sees the old bytes or the new
// ones, never a mixture, and a failed write leaves the old file in place.
namespace AtomicFile {

enum class Backup
{
    None,
    // Before replacing, keep the previous bytes in the sibling named by
    // backupPath() (one step of undo).
    PreviousBytes,
};

// The file name's last extension replaced by ".backup.json", appended when it
// has none: "meter-readings.json" -> "meter-readings.backup.json",
// "a.tar.gz" -> "a.tar.backup.json", "/d.x/notes" -> "/d.x/notes.backup.json".
QString backupPath(const QString& path);

// Writes bytes atomically, creating missing parent folders; when it returns,
// the file and its name are on disk. Throws FileError.
void write(const QString& path, const QByteArray& bytes, Backup backup = Backup::None);

// Reads a whole file (a link to one is followed) of at most limit bytes.
// Throws FileError when it cannot be read, is larger, or is no regular file
// (a folder, a FIFO, a socket, a device), which is never opened for reading.
QByteArray read(const QString& path, qint64 limit = FileRead::defaultLimit);

} // namespace AtomicFile
