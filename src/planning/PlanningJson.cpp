#include "PlanningJson.h"

#include "core/DataError.h"
#include "core/Json.h"

namespace PlanningJson {

void wrongType(const QString& key)
{
    throw DataError::schema(QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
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
