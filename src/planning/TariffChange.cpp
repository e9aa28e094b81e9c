/*
 * Converts a tariff to a JSON object and back under the same five keys, so a renamed key has to
 * change in both methods.
 */
#include "TariffChange.h"

#include "PlanningJson.h"
#include "core/Json.h"

QJsonObject TariffChange::toJson() const
{
    return {{QStringLiteral("id"), Json::uuidText(id)},
            {QStringLiteral("day"), day},
            {QStringLiteral("price"), price},
            {QStringLiteral("credit"), credit},
            {QStringLiteral("monthlyBase"), monthlyBase}};
}

// A missing key throws before the return, so the caller never receives a partly filled tariff.
TariffChange TariffChange::fromJson(const QJsonObject& object)
{
    TariffChange tariff;
    tariff.id = Json::requireUuid(object, QStringLiteral("id"));
    tariff.day = Json::requireString(object, QStringLiteral("day"));
    tariff.price = Json::requireDouble(object, QStringLiteral("price"));
    tariff.credit = Json::requireDouble(object, QStringLiteral("credit"));
    tariff.monthlyBase = Json::requireDouble(object, QStringLiteral("monthlyBase"));
    return tariff;
}
