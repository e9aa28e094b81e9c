/*
 * Creates a switching rule with its defaults, checks its limits and converts it to and from JSON.
 * Reading and checking are separate steps: fromJson demands the keys and their types, while the
 * limits are tested only by valid().
 */
#include "SurplusRule.h"

#include "PlanningJson.h"
#include "core/Json.h"

#include <cmath>

SurplusRule::SurplusRule() : id(QUuid::createUuid()), name(QStringLiteral("Neue Regel")) {}

// The off mark has to lie strictly below the on mark, so 200/200 W fails and 1500/200 W passes.
// The duration limits themselves are allowed.
bool SurplusRule::valid() const
{
    // Written so that NaN fails every test.
    return std::isfinite(onWatts) && std::isfinite(offWatts) && offWatts >= 0 && offWatts < onWatts &&
           stableSeconds >= 60 && stableSeconds <= 3600 && maxMinutes >= 1 && maxMinutes <= 720;
}

// The key names have to match those in fromJson, which requires each of them.
QJsonObject SurplusRule::toJson() const
{
    return {{QStringLiteral("id"), Json::uuidText(id)},
            {QStringLiteral("name"), name},
            {QStringLiteral("device"), device},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("onWatts"), onWatts},
            {QStringLiteral("offWatts"), offWatts},
            {QStringLiteral("stableSeconds"), stableSeconds},
            {QStringLiteral("maxMinutes"), maxMinutes}};
}

SurplusRule SurplusRule::fromJson(const QJsonObject& object)
{
    // Starts with a random id, which the stored one replaces next.
    SurplusRule rule;
    rule.id = Json::requireUuid(object, QStringLiteral("id"));
    rule.name = Json::requireString(object, QStringLiteral("name"));
    rule.device = Json::requireString(object, QStringLiteral("device"));
    rule.enabled = Json::requireBool(object, QStringLiteral("enabled"));
    rule.onWatts = Json::requireDouble(object, QStringLiteral("onWatts"));
    rule.offWatts = Json::requireDouble(object, QStringLiteral("offWatts"));
    rule.stableSeconds = Json::requireDouble(object, QStringLiteral("stableSeconds"));
    rule.maxMinutes = Json::requireDouble(object, QStringLiteral("maxMinutes"));
    return rule;
}
