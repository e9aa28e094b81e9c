#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

// The combined solar estimate of both PV arrays, as fetched.
struct SolarForecast
{
    QDateTime fetched;
    QString configKey;           // of the configuration that was estimated
    QMap<QString, double> days;  // day key -> kWh, summed over the arrays
    QMap<QString, double> watts; // the service's timestamp text -> W, summed
    QString timezone;            // as the service named it; "" when it named none

    QJsonObject toJson() const;
    // Every key required, "fetched" as seconds since 2001; throws DataError.
    static SolarForecast fromJson(const QJsonObject& object);

    // "solar-forecast.json": one compact JSON object.
    QByteArray encoded() const;
    // Throws JsonError or DataError.
    static SolarForecast decode(const QByteArray& bytes);

    bool operator==(const SolarForecast&) const = default;
};
