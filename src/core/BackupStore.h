#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The local backups of the data folder: made on request, a little after a
// change, and every six hours after a feed refresh. Used on the GUI thread
// only; a setter given an equal value emits nothing.
class BackupStore : public QObject
{
    Q_OBJECT

public:
    // Makes one local backup snapshot and returns the new snapshot folder;
    // throws AppError on failure.
    using BackupMaker = std::function<QCoro::Task<QString>()>;

    static constexpr std::chrono::seconds automaticBackupInterval{21600};
    static constexpr std::chrono::seconds deferredBackupSpacing{600};
    static constexpr std::chrono::seconds deferredBackupMinimum{2};

    // localSnapshot is the maker in force until another is set.
    explicit BackupStore(BackupMaker localSnapshot, QObject* parent = nullptr);

    const QString& backupMessage() const { return m_backupMessage; }
    bool backingUp() const { return m_backingUp; }

    // One local backup now; a call while one runs returns at once. Never throws.
    QCoro::Task<void> backup();
    // The automatic backup after a feed refresh, when six hours have passed
    // since the last one of this session. Never throws.
    QCoro::Task<void> backupIfDue();
    // One backup a little later; further calls join the pending one.
    void scheduleBackup();
    bool backupScheduled() const { return m_deferredBackup.isActive(); }

    // How long a deferred backup waits: 2 s after the change, and at least
    // 600 s after the last completed backup.
    static std::chrono::milliseconds
    deferredBackupDelay(std::optional<std::chrono::steady_clock::time_point> lastCompleted,
                        std::chrono::steady_clock::time_point now);

    // The maker of local backups; an empty one brings back the local snapshot.
    void setBackupMaker(BackupMaker maker);

signals:
    void backupMessageChanged(const QString& message);
    void backingUpChanged(bool backingUp);

private:
    void setBackingUp(bool backingUp);
    void setBackupMessage(const QString& message);

    QString m_backupMessage = QStringLiteral("Noch keine Sicherung in dieser Sitzung.");
    bool m_backingUp = false;
    // In memory only: a new run starts without them.
    std::optional<std::chrono::steady_clock::time_point> m_automaticBackupAt;
    std::optional<std::chrono::steady_clock::time_point> m_lastCompletedBackup;
    QTimer m_deferredBackup;
    BackupMaker m_localSnapshot;
    BackupMaker m_backupMaker;
};
