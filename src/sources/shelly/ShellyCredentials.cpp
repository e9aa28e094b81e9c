/*
 * Converts the login to and from JSON under the same two keys; the default user name does not
 * replace a missing one.
 */
#include "ShellyCredentials.h"

#include "core/Json.h"

QJsonObject ShellyCredentials::toJson() const
{
    return QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
}

ShellyCredentials ShellyCredentials::fromJson(const QJsonObject& object)
{
    return ShellyCredentials{Json::requireString(object, QStringLiteral("username")),
                             Json::requireString(object, QStringLiteral("password"))};
}
