/*
 * Turns a notice into a JSON object of three strings and back; reading requires all three keys, so
 * an object lacking one is refused.
 */
#include "InsightNotice.h"

#include "core/Json.h"

QJsonObject InsightNotice::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("detail"), detail},
    };
}

InsightNotice InsightNotice::fromJson(const QJsonObject& object)
{
    return InsightNotice{
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("title")),
        Json::requireString(object, QStringLiteral("detail")),
    };
}
