#include "LocalData.h"
#include "core/LocalBackup.h"

// Both run on the executor, so a backup and an export never overlap, and
// neither overlaps the feed cache's file work.

QCoro::Task<QString> LocalData::backup()
{
    QCoro::Task<QString> job = m_executor.run([root = m_root] { return LocalBackup::snapshot(root); });
    co_return co_await job;
}

QCoro::Task<QByteArray> LocalData::backupExport(QString snapshotFolder)
{
    QCoro::Task<QByteArray> job =
        m_executor.run([folder = std::move(snapshotFolder)] { return LocalBackup::envelope(folder); });
    co_return co_await job;
}
