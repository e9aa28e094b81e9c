#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// The thinning schedule of the external backups: the newest backup of each of
// the last 14 days, of each ISO week up to 69 days and of each month up to
// 399 days is kept.
namespace BackupRetention {

// The names of the backups the schedule no longer needs, newest first.
// Backups dated after `now` are neither kept nor reported.
QStringList excess(const QMap<QString, QDateTime>& backups, const QDateTime& now);

} // namespace BackupRetention
