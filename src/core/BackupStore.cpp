/*
 * Runs one backup at a time through an exchangeable maker and publishes its progress and result.
 * Direct, periodic and deferred requests all end in backup(), whose running flag turns a second
 * call away. Two times kept in memory set the pace: one for the periodic backup, one for the
 * deferred.
 */
#include "BackupStore.h"

#include "platform/AppError.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

// m_localSnapshot is declared before m_backupMaker and so is ready to be copied from.
BackupStore::BackupStore(BackupMaker localSnapshot, QObject* parent)
    : QObject(parent), m_localSnapshot(std::move(localSnapshot)), m_backupMaker(m_localSnapshot)
{
    m_deferredBackup.setSingleShot(true);
    // The timer's end is the task's start: from here on a change schedules the next one.
    connect(&m_deferredBackup, &QTimer::timeout, this, [this] { QCoro::connect(backup(), this, [] {}); });
}

void BackupStore::setBackingUp(bool backingUp)
{
    if (m_backingUp == backingUp)
        return;
    m_backingUp = backingUp;
    emit backingUpChanged(backingUp);
}

void BackupStore::setBackupMessage(const QString& message)
{
    if (m_backupMessage == message)
        return;
    m_backupMessage = message;
    emit backupMessageChanged(message);
}

void BackupStore::setBackupMaker(BackupMaker maker)
{
    m_backupMaker = maker ? std::move(maker) : m_localSnapshot;
}

QCoro::Task<void> BackupStore::backup()
{
    if (m_backingUp)
        co_return;
    // Set before the first await, so no second call can slip in between test and start.
    setBackingUp(true);
    QPointer<BackupStore> self(this);

    // A copy keeps the maker alive while it runs, even if setBackupMaker() replaces the member.
    const BackupMaker maker = m_backupMaker;
    QString message;
    bool completed = false;
    try {
        const QString location = co_await maker();
        completed = true;
        // cleanPath() drops a trailing slash, which would leave fileName() empty.
        message = QStringLiteral("Gesichert: ") + QFileInfo(QDir::cleanPath(location)).fileName() +
                  QStringLiteral(" · bis zu 32 lokale Stände; Reflink-Kopien wenn verfügbar");
    } catch (const std::exception& error) {
        message = QStringLiteral("Sicherung fehlgeschlagen: ") + errorText(error);
    }
    // The store may have been destroyed during the await; members are off limits then.
    if (!self)
        co_return;
    if (completed)
        m_lastCompletedBackup = std::chrono::steady_clock::now();
    setBackupMessage(message);
    setBackingUp(false);
}

QCoro::Task<void> BackupStore::backupIfDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_automaticBackupAt && now - *m_automaticBackupAt < automaticBackupInterval)
        co_return;
    QPointer<BackupStore> self(this);
    co_await backup();
    if (!self)
        co_return;
    // Also after a failed or skipped backup, so the next try waits 6 h.
    m_automaticBackupAt = std::chrono::steady_clock::now();
}

std::chrono::milliseconds
BackupStore::deferredBackupDelay(std::optional<std::chrono::steady_clock::time_point> lastCompleted,
                                 std::chrono::steady_clock::time_point now)
{
    using std::chrono::milliseconds;
    if (!lastCompleted)
        return deferredBackupMinimum;
    // Completed 100 s ago leaves 500 s; 700 s ago gives -100 s, raised to 2 s.
    const milliseconds left =
        std::chrono::duration_cast<milliseconds>(deferredBackupSpacing - (now - *lastCompleted));
    return std::max<milliseconds>(left, deferredBackupMinimum);
}

void BackupStore::scheduleBackup()
{
    // A running timer is not restarted, so steady changes cannot keep pushing the backup back.
    if (m_deferredBackup.isActive())
        return;
    m_deferredBackup.start(deferredBackupDelay(m_lastCompletedBackup, std::chrono::steady_clock::now()));
}
