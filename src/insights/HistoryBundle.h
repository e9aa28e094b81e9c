#pragma once

#include "DeviceProfile.h"
#include "DeviceSample.h"

#include <QList>
#include <QStringList>

// What a scan of the device histories found: a proposed profile per device,
// every power reading, the sentences of what could not be read, and the
// number of the result (unchanged when nothing changed since the last scan).
struct HistoryBundle
{
    QList<DeviceProfile> profiles;
    QList<DeviceSample> samples;
    QStringList errors;
    qint64 revision = 0;

    bool operator==(const HistoryBundle&) const = default;
};
