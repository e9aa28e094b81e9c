#pragma once

#include <QJsonObject>
#include <QString>

// One configured Shelly measuring point ("Messstelle").
struct ShellyDevice
{
    QString id;   // as the device reports it; the key of the device everywhere
    QString host; // dotted private IPv4 address
    QString name;
    QString model;
    bool enabled = true; // read on refresh

    // Throws MeterError("Ungültige Shelly-Messstelle. …").
    void validate() const;

    QJsonObject toJson() const;
    // All five keys are required; throws DataError otherwise.
    static ShellyDevice fromJson(const QJsonObject& object);

    bool operator==(const ShellyDevice&) const = default;
};
