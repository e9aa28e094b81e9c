/*
 * Converts an array's orientation between the stored south-based angle and compass degrees, and
 * maps the array to and from JSON. The JSON carries the stored angle, so the compass form exists
 * only at the accessors.
 */
#include "SolarArray.h"

#include "PlanningJson.h"
#include "core/Json.h"

#include <cmath>

int SolarArray::compassAzimuth() const
{
    // On integers, so -180 and 180 both read as north (0).
    return (azimuth + 180) % 360;
}

void SolarArray::setCompassAzimuth(double compass)
{
    if (!std::isfinite(compass))
        return;
    // fmod keeps the sign, so r lies between -360 and 360 and one fold is enough. Compass 400
    // gives 220, then -140, which reads back as 40; compass 0 gives -180 and needs no fold.
    double r = std::fmod(compass - 180, 360);
    if (r > 180)
        r -= 360;
    if (r < -180)
        r += 360;
    azimuth = static_cast<int>(r);
}

QJsonObject SolarArray::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kWp"), kWp},
                       {QStringLiteral("tilt"), tilt},
                       {QStringLiteral("azimuth"), azimuth}};
    // Absent stays absent: never written as null.
    if (inverterLimitKW)
        object.insert(QStringLiteral("inverterLimitKW"), *inverterLimitKW);
    return object;
}

SolarArray SolarArray::fromJson(const QJsonObject& object)
{
    SolarArray array;
    array.id = Json::requireString(object, QStringLiteral("id"));
    array.kWp = Json::requireDouble(object, QStringLiteral("kWp"));
    array.inverterLimitKW = Json::optionalDouble(object, QStringLiteral("inverterLimitKW"));
    array.tilt = Json::requireInt(object, QStringLiteral("tilt"));
    array.azimuth = Json::requireInt(object, QStringLiteral("azimuth"));
    return array;
}
