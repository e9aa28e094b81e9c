/*
 * Converts the login to a JSON object and back, using the same two keys in both directions.
 */
#include "TapoAccount.h"

#include "core/Json.h"

QJsonObject TapoAccount::toJson() const
{
    return {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
}

TapoAccount TapoAccount::fromJson(const QJsonObject& object)
{
    return {Json::requireString(object, QStringLiteral("username")),
            Json::requireString(object, QStringLiteral("password"))};
}
