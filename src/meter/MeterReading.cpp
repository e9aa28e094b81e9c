/*
 * Maps a reading to and from its JSON object, with the same four keys in both directions, and
 * turns its day key into a date.
 */
#include "MeterReading.h"

#include "core/Dates.h"
#include "core/Json.h"

QDate MeterReading::date() const
{
    // A day that does not parse gives an invalid QDate, not an exception.
    return Dates::parse(day).value_or(QDate());
}

QJsonObject MeterReading::toJson() const
{
    return QJsonObject{{QStringLiteral("day"), day},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("note"), note},
                       {QStringLiteral("newMeter"), newMeter}};
}

MeterReading MeterReading::fromJson(const QJsonObject& object)
{
    MeterReading reading;
    reading.day = Json::requireString(object, QStringLiteral("day"));
    reading.value = Json::requireDouble(object, QStringLiteral("value"));
    reading.note = Json::requireString(object, QStringLiteral("note"));
    reading.newMeter = Json::requireBool(object, QStringLiteral("newMeter"));
    return reading;
}
