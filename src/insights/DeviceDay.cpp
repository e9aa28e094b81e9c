/*
 * Identifies a device's day record, rates how much of the day it covers, and converts it to JSON
 * and back.
 */
#include "DeviceDay.h"

#include "core/Dates.h"
#include "core/Json.h"

#include <cmath>

QString DeviceDay::id() const
{
    return device + day;
}

double DeviceDay::coverage() const
{
    const std::optional<QDate> date = Dates::parse(day);
    if (!date)
        return 0;
    const QDate next = date->addDays(1);
    if (!next.isValid())
        return 0;
    // Measured between two local midnights, so a 23-hour day has 82800 seconds and 41400 covered
    // seconds give exactly 0.5.
    const double length = double(Dates::startOfDay(*date).msecsTo(Dates::startOfDay(next))) / 1000.0;
    if (length <= 0)
        return 0;
    // fmin takes the other operand where one is not a number.
    return std::fmin(seconds / length, 1.0);
}

QJsonObject DeviceDay::toJson() const
{
    return QJsonObject{
        {QStringLiteral("device"), device},
        {QStringLiteral("day"), day},
        {QStringLiteral("kWh"), kWh},
        {QStringLiteral("seconds"), seconds},
    };
}

DeviceDay DeviceDay::fromJson(const QJsonObject& object)
{
    // The values are matched by position, so they must stay in the order in which the struct
    // declares its fields.
    return DeviceDay{
        Json::requireString(object, QStringLiteral("device")),
        Json::requireString(object, QStringLiteral("day")),
        Json::requireDouble(object, QStringLiteral("kWh")),
        Json::requireDouble(object, QStringLiteral("seconds")),
    };
}
