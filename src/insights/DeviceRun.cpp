/*
 * Derives a run's id from its device and start, and converts runs to and from JSON.
 */
#include "DeviceRun.h"

#include "core/HistoryLines.h"
#include "core/Json.h"

QString DeviceRun::id() const
{
    // Whole seconds: runs that start within one second share their id.
    const qint64 msecs = start.toMSecsSinceEpoch();
    // Rounds down before 1970 too, where plain division would round towards zero: -1500 ms gives
    // -(2499 / 1000) = -2, not -1.
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    const QDateTime second = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return device + second.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QJsonObject DeviceRun::toJson() const
{
    return QJsonObject{
        {QStringLiteral("device"), device},
        {QStringLiteral("start"), HistoryLines::encodeInstant(start)},
        {QStringLiteral("end"), HistoryLines::encodeInstant(end)},
        {QStringLiteral("kWh"), kWh},
        {QStringLiteral("status"), status},
    };
}

DeviceRun DeviceRun::fromJson(const QJsonObject& object)
{
    // Filled by position, in the order the fields are declared; swapping start and end would still
    // compile.
    return DeviceRun{
        Json::requireString(object, QStringLiteral("device")),
        HistoryLines::requireInstant(object, QStringLiteral("start")),
        HistoryLines::requireInstant(object, QStringLiteral("end")),
        Json::requireDouble(object, QStringLiteral("kWh")),
        Json::requireString(object, QStringLiteral("status")),
    };
}
