#pragma once

#include "TuyaMeter.h"
#include "core/ThinnedHistory.h"
#include "platform/Paths.h"
#include "platform/SerialExecutor.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

// The Tuya sockets on disk: the devices file "Tuya/devices.json" (compact,
// sorted keys), the statistics file "Tuya/statistics.json" (compact, keys as
// written), both replaced atomically without a backup copy, and the day
// batches "Tuya/history-<day>.jsonl" in the history database, at most one
// sample per socket and minute. Its operations run one at a time on its own
// executor; failures reach the caller unchanged.
class TuyaArchive
{
public:
    using Clock = std::function<QDateTime()>;

    // root is the data folder; nothing is touched yet. clock gives the moment
    // of saving, whose Brussels day names the batch.
    explicit TuyaArchive(const QString& root = Paths::dataDirectory(), Clock clock = {});

    // The sockets of the devices file, every one "Lokaler Datenstand"; none
    // when there is no file.
    QCoro::Task<QList<TuyaMeter>> load();
    // Appends the samples that are due, then replaces the devices file, so
    // the history never lacks a sample the file shows. The file is replaced
    // also when the history refuses the batch.
    QCoro::Task<> save(QList<TuyaMeter> devices, QList<TuyaMeter> samples);
    // The records of the statistics file; none when there is no file.
    QCoro::Task<QList<TuyaStatistics>> loadStatistics();
    QCoro::Task<> saveStatistics(QList<TuyaStatistics> records);

    // The sockets of devices-file bytes as stored, checked: an array of
    // sockets whose ids pass the id rule, no two alike. Throws the reader's
    // errors, or TapoError "Ungültige Tuya-Gerätedatei.". For every reader of
    // the file (a backup's copy included).
    static QList<TuyaMeter> decode(const QByteArray& bytes);
    static QByteArray encode(const QList<TuyaMeter>& meters);
    // Statistics-file bytes: an array of records, nothing further checked.
    static QList<TuyaStatistics> decodeStatistics(const QByteArray& bytes);
    static QByteArray encodeStatistics(const QList<TuyaStatistics>& records);

    static inline const QString loadedStatus = QStringLiteral("Lokaler Datenstand");

private:
    void makeFolder() const;

    QString m_folder;
    Clock m_clock;
    ThinnedHistory m_history;
    // Last, so its jobs have ended before the members they use go.
    SerialExecutor m_executor;
};
