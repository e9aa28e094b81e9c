#include "PlanningJson.h"

#include "core/DataError.h"
#include "core/Json.h"

#include <limits>

namespace PlanningJson {

void wrongType(const QString& key)
{
    throw DataError::schema(QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QUuid requireUuid(const QJsonObject& object, const QString& key)
{
    const QString text = Json::requireString(object, key);
    if (text.size() != 36)
        wrongType(key);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (hyphenPlace ? c != QLatin1Char('-') : !hex)
            wrongType(key);
    }
    // QUuid reads the nil UUID as null too, which is still a valid identity.
    return QUuid::fromString(text);
}

int requireInt(const QJsonObject& object, const QString& key)
{
    const qint64 value = Json::requireInteger(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        wrongType(key);
    return static_cast<int>(value);
}

QJsonArray requireObjects(const QJsonObject& object, const QString& key)
{
    const QJsonArray array = Json::requireArray(object, key);
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            wrongType(key);
    }
    return array;
}

} // namespace PlanningJson
