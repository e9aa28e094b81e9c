/*
 * Converts a finding to and from a JSON object, both directions using the same four keys.
 */
#include "QualityFinding.h"

#include "core/Json.h"

QualityFinding QualityFinding::fromJson(const QJsonObject& object)
{
    // Fills the struct by position: all four fields are strings, so a swapped order would compile
    // unnoticed.
    return {Json::requireString(object, QStringLiteral("day")),
            Json::requireString(object, QStringLiteral("source")),
            Json::requireString(object, QStringLiteral("title")),
            Json::requireString(object, QStringLiteral("detail"))};
}

QJsonObject QualityFinding::toJson() const
{
    return {{QStringLiteral("day"), day},
            {QStringLiteral("source"), source},
            {QStringLiteral("title"), title},
            {QStringLiteral("detail"), detail}};
}
