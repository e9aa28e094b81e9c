#pragma once

#include "DeviceSample.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

// What one history file contributes: the name each device id was last given
// in it, and its power readings in file order.
class HistoryFileResult
{
public:
    void name(const QString& device, const QString& name);
    void sample(const QString& device, const QDateTime& date, double watts, double maxGap);

    const QHash<QString, QString>& names() const { return m_names; }
    const QList<DeviceSample>& samples() const { return m_samples; }

private:
    // One shared string per device, so that the samples of a year do not
    // each carry their own copy.
    QString interned(const QString& device);

    QHash<QString, QString> m_names;
    QList<DeviceSample> m_samples;
    QSet<QString> m_devices;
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
