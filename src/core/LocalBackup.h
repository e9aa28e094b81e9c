#pragma once

#include "BackupFiles.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

// The file work behind LocalData's backups: snapshots of the data folder in
// its "Sicherungen" folder and the one-file envelope of a snapshot. Blocking;
// LocalData runs it on its executor so that two backups never overlap.
namespace LocalBackup {

inline constexpr QLatin1StringView snapshotsFolder("Sicherungen");
inline constexpr QLatin1StringView pendingPrefix(".pending-");
// Only a folder whose ".complete" holds exactly these bytes is a snapshot.
inline constexpr QLatin1StringView completeMarker("Enlumo-local-v2");
inline constexpr int retainedSnapshots = 32;

// Copies every file of root that a backup may hold, with the history
// database's days as day files, into a new snapshot folder, then removes
// the oldest snapshots beyond the newest 32. Returns the new folder's path.
// A failure before the snapshot is complete removes its pending folder.
QString snapshot(const QString& root);

struct Limits
{
    qint64 archiveBytes = BackupFiles::maximumArchiveBytes;
    int files = BackupFiles::maximumFiles;
};

// The JSON envelope of one snapshot folder: every supported file in base64,
// with the exclusion list. Refuses before reading any file when the result
// would come near the limits.
QByteArray envelope(const QString& snapshotFolder, const Limits& limits = {});

} // namespace LocalBackup
