#pragma once

#include "DeviceSample.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

// What one history file contributes: the name each device id was last given
// in it, and its power readings.
class HistoryFileResult
{
public:
    void name(const QString& device, const QString& name);
    void sample(const QString& device, const QDateTime& date, double watts, double maxGap);
    // Normalises the readings (InsightMath::samples) once decoding is done,
    // so that the scan can merge the files' runs instead of sorting them all.
    void finish();

    const QHash<QString, QString>& names() const { return m_names; }
    const QList<DeviceSample>& samples() const { return m_samples; }
    // The samples' instants, for merging.
    const std::vector<qint64>& msecs() const { return m_msecs; }

private:
    QHash<QString, QString> m_names;
    QList<DeviceSample> m_samples;
    std::vector<qint64> m_msecs;
};

// The device id of each raw id a file names, built once per raw id, so that
// the samples of one device share one string.
class DeviceIds
{
public:
    explicit DeviceIds(QString prefix) : m_prefix(std::move(prefix)) {}
    const QString& of(const QString& raw);

private:
    QString m_prefix;
    QHash<QString, QString> m_ids;
};

// One device folder of the data folder whose recordings the insights read:
// its name and how a file of it turns into devices and samples.
struct DeviceHistoryFolder
{
    QString name;
    // Decodes the bytes of the file of that name (a current-values file or a
    // day batch, ".jsonl"). All records or none: throws the decoder's error.
    std::function<void(const QString& fileName, const QByteArray& bytes, HistoryFileResult& result)> read;
};

namespace DeviceHistorySources {

// The folders in the order the scan reads them. A further device source is
// one more entry here.
const QList<DeviceHistoryFolder>& folders();

} // namespace DeviceHistorySources
