#pragma once

#include "ShellyDevice.h"
#include "ShellySample.h"
#include "platform/Paths.h"
#include "platform/SerialExecutor.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// Everything of the Shelly meters on disk except their credentials: the
// devices file "Shelly/devices.json" (with its previous bytes in
// "devices.backup.json"), the last sample per channel "Shelly/latest.json",
// and the day history "Shelly/history-<day>.jsonl" in the history database,
// thinned to one sample per channel and minute. An actor: its operations run
// one at a time on its own executor; failures reach the caller unchanged.
class ShellyArchive
{
public:
    struct Contents
    {
        QList<ShellyDevice> devices;
        QList<ShellySample> latest;
    };

    // root is the data folder; nothing is touched yet.
    explicit ShellyArchive(const QString& root = Paths::dataDirectory());

    const QString& folder() const { return m_folder; }

    // The devices and latest files. Without a devices file the seed is saved
    // as one (when not empty) and returned with no latest values.
    QCoro::Task<Contents> load(QList<ShellyDevice> seed);
    // Validates every device before anything is written.
    QCoro::Task<> saveDevices(QList<ShellyDevice> devices);
    // Appends the samples that are a minute newer than their channel's last
    // recorded one (ThinnedHistory::due) to their Brussels days, then writes
    // `latest` as the latest file.
    QCoro::Task<> record(QList<ShellySample> samples, QList<ShellySample> latest);
    // The stored samples from the day 7 days before `now` on, by received time.
    QCoro::Task<QList<ShellySample>> history(QDateTime now);

    // The readers of the devices and latest files (a backup's copy included):
    // a JSON list of objects, each decoded; nothing validated.
    static QList<ShellyDevice> decodeDevices(const QByteArray& bytes);
    static QList<ShellySample> decodeSamples(const QByteArray& bytes);

private:
    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    Contents loadFiles(const QList<ShellyDevice>& seed);
    void writeDevices(const QList<ShellyDevice>& devices);
    void recordSamples(const QList<ShellySample>& samples, const QList<ShellySample>& latest);
    QList<ShellySample> readHistory(const QDateTime& now) const;

    QString m_root;
    QString m_folder;
    // Received time of the last recorded sample per measurement; in memory only.
    QHash<QString, QDateTime> m_last;
    // Last, so its jobs have ended before the members they use go.
    SerialExecutor m_executor;
};
