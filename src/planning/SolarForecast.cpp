/*
 * Converts a stored solar estimate to JSON bytes and back. encoded() goes through toJson(), and
 * decode() parses the bytes and hands the object to fromJson(). Both directions use the same five
 * keys, so a renamed key must change in both places.
 */
#include "SolarForecast.h"

#include "PlanningJson.h"
#include "core/HistoryLines.h"
#include "core/Json.h"

#include <QJsonDocument>
#include <cmath>

namespace {

// Qt writes a number that is not finite as null in JSON text, and requireNumbers() does not accept
// null when that text is read back.
QJsonObject numbers(const QMap<QString, double>& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A bad entry is reported under the key of the whole map, not under the day or timestamp it
// belongs to. An empty object is accepted and gives an empty map.
QMap<QString, double> requireNumbers(const QJsonObject& object, const QString& key)
{
    QMap<QString, double> map;
    const QJsonObject values = Json::requireObject(object, key);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.value().isDouble() || !std::isfinite(it.value().toDouble()))
            PlanningJson::wrongType(key);
        map.insert(it.key(), it.value().toDouble());
    }
    return map;
}

} // namespace

QJsonObject SolarForecast::toJson() const
{
    return {{QStringLiteral("fetched"), HistoryLines::encodeInstant(fetched)},
            {QStringLiteral("configKey"), configKey},
            {QStringLiteral("days"), numbers(days)},
            {QStringLiteral("watts"), numbers(watts)},
            {QStringLiteral("timezone"), timezone}};
}

SolarForecast SolarForecast::fromJson(const QJsonObject& object)
{
    // Each field goes through a require helper, so none has a fallback value here, not even an
    // empty timezone.
    SolarForecast forecast;
    forecast.fetched = HistoryLines::requireInstant(object, QStringLiteral("fetched"));
    forecast.configKey = Json::requireString(object, QStringLiteral("configKey"));
    forecast.days = requireNumbers(object, QStringLiteral("days"));
    forecast.watts = requireNumbers(object, QStringLiteral("watts"));
    forecast.timezone = Json::requireString(object, QStringLiteral("timezone"));
    return forecast;
}

QByteArray SolarForecast::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

SolarForecast SolarForecast::decode(const QByteArray& bytes)
{
    return fromJson(
        Json::parseObject(bytes, QStringLiteral("Die Solarprognose hat nicht das erwartete Format.")));
}
