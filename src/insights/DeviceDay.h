#pragma once

#include <QJsonObject>
#include <QString>

// The observed energy of one measuring point on one Brussels day.
struct DeviceDay
{
    QString device;
    QString day; // "yyyy-MM-dd"
    double kWh = 0;
    // Seconds of the day covered by bridged intervals between readings.
    double seconds = 0;

    bool operator==(const DeviceDay&) const = default;

    // The device id followed by the day key, without separator.
    QString id() const;
    // The covered share of the day's real length (23, 24 or 25 hours), at
    // most 1; 0 for a day key that does not parse.
    double coverage() const;

    QJsonObject toJson() const;
    static DeviceDay fromJson(const QJsonObject& object);
};
