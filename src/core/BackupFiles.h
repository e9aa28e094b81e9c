#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The one definition of which files of the data folder a backup may hold and
// a restore may bring back, and the limits of a one-file backup. Paths are
// relative to the data folder, "/" between their components.
namespace BackupFiles {

// The top-level files: 32 fixed names, then every feed's cache file.
const QStringList& roots();
// The sub-folders that hold device files and day files.
const QSet<QString>& folders();

constexpr qint64 maximumArchiveBytes = 536870912;
constexpr int maximumFiles = 100000;

// Whether the path can be joined to a folder without leaving it and without
// ambiguity: no backslash, colon or NUL, and no empty, "." or ".." component (so
// no leading, trailing or doubled "/").
bool safePath(const QString& path);

// Whether a backup may hold the file at this path.
bool supported(const QString& path);

} // namespace BackupFiles
