/*
 * Converts one power reading to and from JSON, with the instant going through HistoryLines.
 */
#include "DeviceSample.h"

#include "core/HistoryLines.h"
#include "core/Json.h"

QJsonObject DeviceSample::toJson() const
{
    return QJsonObject{
        {QStringLiteral("device"), device},
        {QStringLiteral("date"), HistoryLines::encodeInstant(date)},
        {QStringLiteral("watts"), watts},
        {QStringLiteral("maxGap"), maxGap},
    };
}

DeviceSample DeviceSample::fromJson(const QJsonObject& object)
{
    // The values follow the declaration order of the fields; watts and maxGap are both doubles, so
    // a swap would go unnoticed.
    return DeviceSample{
        Json::requireString(object, QStringLiteral("device")),
        HistoryLines::requireInstant(object, QStringLiteral("date")),
        Json::requireDouble(object, QStringLiteral("watts")),
        Json::requireDouble(object, QStringLiteral("maxGap")),
    };
}
