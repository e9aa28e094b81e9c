/*
 * Converts a plan to a JSON object and back under the same seven keys, so a key renamed on one
 * side only makes fromJson throw on what toJson wrote.
 */
#include "CostPlan.h"

#include "core/Json.h"

QJsonObject CostPlan::toJson() const
{
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("price"), price},
        {QStringLiteral("feedPrice"), feedPrice},
        {QStringLiteral("monthlyBase"), monthlyBase},
        {QStringLiteral("monthlyAdvance"), monthlyAdvance},
        {QStringLiteral("paid"), paid},
        {QStringLiteral("note"), note},
    };
}

CostPlan CostPlan::fromJson(const QJsonObject& object)
{
    // The defaults never reach the caller: each field is overwritten below, or a throw abandons
    // the whole plan. No range is checked here.
    CostPlan plan;
    plan.enabled = Json::requireBool(object, QStringLiteral("enabled"));
    plan.price = Json::requireDouble(object, QStringLiteral("price"));
    plan.feedPrice = Json::requireDouble(object, QStringLiteral("feedPrice"));
    plan.monthlyBase = Json::requireDouble(object, QStringLiteral("monthlyBase"));
    plan.monthlyAdvance = Json::requireDouble(object, QStringLiteral("monthlyAdvance"));
    plan.paid = Json::requireDouble(object, QStringLiteral("paid"));
    plan.note = Json::requireString(object, QStringLiteral("note"));
    return plan;
}
