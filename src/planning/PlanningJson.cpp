/*
 * Checks the type and range of JSON fields for the planning records and turns each mismatch found
 * here into one DataError naming the field.
 */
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
    return Json::uuidText(id);
}

QUuid requireUuid(const QJsonObject& object, const QString& key)
{
    return Json::requireUuid(object, key);
}

int requireInt(const QJsonObject& object, const QString& key)
{
    // Read as 64 bits first, so that 2147483648 is rejected instead of wrapping to a negative int.
    const qint64 value = Json::requireInteger(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        wrongType(key);
    return static_cast<int>(value);
}

QJsonArray requireObjects(const QJsonObject& object, const QString& key)
{
    const QJsonArray array = Json::requireArray(object, key);
    // An empty array passes; one element of another type rejects the whole field.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            wrongType(key);
    }
    return array;
}

} // namespace PlanningJson
