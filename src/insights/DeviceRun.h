#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One detected operating run of a device.
struct DeviceRun
{
    QString device;
    QDateTime start;
    QDateTime end;
    double kWh = 0;
    // "Beendet · automatisch erkannt", "Offen · Ende nicht bestätigt" or
    // "Messlücke · unvollständig".
    QString status;

    // The device id followed by the start in UTC to the whole second,
    // "Tuya:x12026-03-01T06:30:00Z".
    QString id() const;

    // "start" and "end" as seconds since 2001-01-01 UTC.
    QJsonObject toJson() const;
    static DeviceRun fromJson(const QJsonObject& object);
};
