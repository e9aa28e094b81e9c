#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One power reading of one measuring point.
struct DeviceSample
{
    QString device;
    QDateTime date;
    double watts = 0;
    // The longest interval after this reading that energy integration may
    // bridge to the device's next reading, in seconds.
    double maxGap = 180;

    bool operator==(const DeviceSample&) const = default;

    // "date" as seconds since 2001-01-01 UTC.
    QJsonObject toJson() const;
    static DeviceSample fromJson(const QJsonObject& object);
};
