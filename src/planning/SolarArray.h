#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// One PV array of the solar estimate.
struct SolarArray
{
    QString id;                            // "Haus" or "Atelier"
    double kWp = 0;                        // DC rating; 0 while not yet known
    std::optional<double> inverterLimitKW; // AC limit of the inverter
    int tilt = 35;                         // degrees from the horizontal
    int azimuth = 0;                       // estimate convention: 0 south, -90 east, 90 west, ±180 north

    // The same orientation in compass degrees (0 north, 90 east, 180 south).
    int compassAzimuth() const;
    // Stores a compass value in the estimate convention: the remainder of
    // compass - 180 by 360 (sign kept), folded into -180…180, truncated.
    // A value that is not finite changes nothing.
    void setCompassAzimuth(double compass);

    QJsonObject toJson() const;
    // Every key required except inverterLimitKW; throws DataError.
    static SolarArray fromJson(const QJsonObject& object);

    bool operator==(const SolarArray&) const = default;
};
