#pragma once

#include "DeviceDay.h"
#include "DeviceSample.h"
#include "InsightEnergy.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <vector>

// The daily energy of every device between refreshes, so that a refresh
// integrates only what changed. Its result always equals InsightMath::days()
// of the same samples exactly: a day that gains samples is recomputed from
// its samples, never added onto.
class InsightDayCache
{
public:
    // Brings the cache up to date with all samples of all devices and returns
    // every device's days, sorted by DeviceDay::id() as text.
    QList<DeviceDay> update(const QList<DeviceSample>& samples);

    // How many samples update() has integrated in all.
    qint64 recalculatedSamples() const { return m_recalculatedSamples; }

private:
    struct Device
    {
        // The normalised samples the days were computed from.
        std::vector<InsightEnergy::Point> previous;
        QList<DeviceDay> totals;
    };

    QHash<QString, Device> m_devices;
    qint64 m_recalculatedSamples = 0;
};
