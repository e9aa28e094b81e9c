#pragma once

#include "TapoMeter.h"
#include "core/ThinnedHistory.h"
#include "platform/Paths.h"
#include "platform/SerialExecutor.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

// The Tapo meters on disk: the devices file "Tapo/devices.json" (a compact
// JSON array with sorted keys, replaced atomically, no backup copy) and the
// day batches "Tapo/history-<day>.jsonl" in the history database, at most one
// sample per meter and minute. An actor: its operations run one at a time on
// its own executor; failures reach the caller unchanged.
class TapoArchive
{
public:
    using Clock = std::function<QDateTime()>;

    // root is the data folder; nothing is touched yet. clock gives the moment
    // of saving, whose Brussels day names the batch.
    explicit TapoArchive(const QString& root = Paths::dataDirectory(), Clock clock = {});

    // The meters of the devices file, every one "Lokaler Datenstand"; none
    // when there is no file.
    QCoro::Task<QList<TapoMeter>> load();
    // Appends the samples that are due, then replaces the devices file with
    // `devices`, so the history never lacks a sample the file shows. The file
    // is replaced also when the history refuses the batch.
    QCoro::Task<> save(QList<TapoMeter> devices, QList<TapoMeter> samples);

    // The meters of devices-file bytes as stored, checked: an array of
    // meters with distinct ids at local addresses. Throws the reader's
    // errors, or TapoError "Ungültige lokale Tapo-Gerätedatei.". For every
    // reader of the file (a backup's copy included).
    static QList<TapoMeter> decode(const QByteArray& bytes);
    static QByteArray encode(const QList<TapoMeter>& meters);

    static inline const QString loadedStatus = QStringLiteral("Lokaler Datenstand");

private:
    QList<TapoMeter> readFile() const;
    void writeFiles(const QList<TapoMeter>& devices, const QList<TapoMeter>& samples);

    QString m_folder;
    Clock m_clock;
    ThinnedHistory m_history;
    // Last, so its jobs have ended before the members they use go.
    SerialExecutor m_executor;
};
