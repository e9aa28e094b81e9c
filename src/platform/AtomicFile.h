#pragma once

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

// "meter-readings.json" -> "meter-readings.backup.json".
QString backupPath(const QString& path);

// Writes bytes atomically, creating missing parent folders. Throws FileError.
void write(const QString& path, const QByteArray& bytes, Backup backup = Backup::None);

// Reads a whole file; throws FileError when it cannot be read.
QByteArray read(const QString& path);

} // namespace AtomicFile
