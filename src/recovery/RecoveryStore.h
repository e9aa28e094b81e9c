#pragma once

#include "BackupInspection.h"
#include "platform/SerialExecutor.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// External backups into a chosen folder, at once or by interval, each one
// read back and checked; and the preparation of a restore for the next start.
// Lives on the GUI thread; file work runs on its own worker. No operation
// throws: every outcome is the one `message`.
class RecoveryStore : public QObject
{
    Q_OBJECT

public:
    // A fresh local snapshot as one envelope; throws AppError.
    using Envelope = std::function<QCoro::Task<QByteArray>()>;
    using Clock = std::function<QDateTime()>;

    static inline const QString destinationKey = QStringLiteral("backup.destination");
    static inline const QString destinationNameKey = QStringLiteral("backup.destinationName");
    static inline const QString automaticKey = QStringLiteral("backup.automatic");
    static inline const QString intervalKey = QStringLiteral("backup.intervalHours");
    static inline const QString rotateKey = QStringLiteral("backup.rotate");
    static inline const QString lastSuccessKey = QStringLiteral("backup.lastSuccess");
    static inline const QString confirmationWord = QStringLiteral("WIEDERHERSTELLEN");
    static inline const QString archiveFolder = QStringLiteral("Archiv");

    // With no envelope maker, LocalData's snapshot and export; with no root,
    // LocalData's data folder.
    explicit RecoveryStore(Envelope envelope = {}, QString root = {}, QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }
    const std::optional<BackupInspection>& inspection() const { return m_inspection; }
    bool prepared() const { return m_pendingData.has_value(); }
    bool confirmed() const { return m_confirmed; }
    const QString& confirmation() const { return m_confirmation; }
    void setConfirmed(bool confirmed);
    void setConfirmation(const QString& text);
    // Whether queue() would go on.
    bool confirmationComplete() const;

    QString folderName() const;
    static bool automatic();
    static std::optional<QDateTime> lastSuccess();

    // Remembers the chosen folder as the destination.
    void destination(const QString& folder);
    QCoro::Task<void> backup(bool force);
    QCoro::Task<void> inspect(QString file);
    QCoro::Task<void> queue();

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The interval in seconds for a stored hours value: missing 24, below 1
    // counts 1, capped where seconds would overflow.
    static qint64 intervalSeconds(const QVariant& storedHours);
    // "Enlumo-" + UTC whole seconds with "-" for ":" + "-" + six hex + ".json".
    static QString fileName(const QDateTime& now);
    // Moves the older backups of the folder into "Archiv" by the retention
    // rule; never `keep`, never a name already archived. Returns the count.
    static int rotate(const QString& folder, const QString& keep, const QDateTime& now);

signals:
    void changed();

private:
    void setBusy(bool busy);
    void setMessage(const QString& message);

    Envelope m_envelope;
    QString m_root;
    Clock m_clock;
    SerialExecutor m_worker;

    bool m_busy = false;
    QString m_message;
    std::optional<BackupInspection> m_inspection;
    std::optional<QByteArray> m_pendingData;
    bool m_confirmed = false;
    QString m_confirmation;
    // After a failed automatic backup the next one waits an interval.
    std::optional<QDateTime> m_automaticFailedAt;
};
