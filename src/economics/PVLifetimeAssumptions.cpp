/*
 * Checks the assumptions behind the lifetime arithmetic and converts them to and from JSON.
 * fromJson() accepts any number of the right type, and the limits apply only in validate(), which
 * a plant calls as part of its own check.
 */
#include "PVLifetimeAssumptions.h"

#include "PVChecks.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <cmath>

void PVLifetimeAssumptions::validate() const
{
    using PVChecks::finiteNonNegative;
    // The replacement year matters to the service life only when there is a cost. With 10 years of
    // service and the default replacement year 12, a cost of 0 passes, while 1500 is refused
    // because the payment would fall after the end and never be counted. The year itself must lie
    // within 1 to 60 in both cases.
    const bool valid = years >= 1 && years <= 60 && finiteNonNegative(discountPercent) &&
                       discountPercent <= 30 && finiteNonNegative(degradationPercent) &&
                       degradationPercent <= 20 && finiteNonNegative(replacementCost) &&
                       replacementYear >= 1 && replacementYear <= 60 &&
                       (replacementCost == 0 || years >= replacementYear);
    if (!valid)
        throw MeterError::invalid(
            QStringLiteral("Lebensdauer, Zinssatz, Degradation oder Ersatzinvestition ungültig."));
    // Zero is refused as well; an unknown yield is expressed by leaving the field absent, and then
    // no energy cost is calculated.
    if (firstYearKWh && !(std::isfinite(*firstYearKWh) && *firstYearKWh > 0))
        throw MeterError::invalid(
            QStringLiteral("Erwarteter Ertrag im ersten Betriebsjahr muss positiv sein."));
}

OrderedJsonObject PVLifetimeAssumptions::toJson() const
{
    OrderedJsonObject object;
    object.add(QStringLiteral("years"), years);
    object.add(QStringLiteral("discountPercent"), discountPercent);
    object.add(QStringLiteral("degradationPercent"), degradationPercent);
    if (firstYearKWh)
        object.add(QStringLiteral("firstYearKWh"), *firstYearKWh);
    object.add(QStringLiteral("replacementCost"), replacementCost);
    object.add(QStringLiteral("replacementYear"), replacementYear);
    return object;
}

PVLifetimeAssumptions PVLifetimeAssumptions::fromJson(const QJsonObject& object)
{
    PVLifetimeAssumptions assumptions;
    assumptions.years = Json::requireInt(object, QStringLiteral("years"));
    assumptions.discountPercent = Json::requireDouble(object, QStringLiteral("discountPercent"));
    assumptions.degradationPercent = Json::requireDouble(object, QStringLiteral("degradationPercent"));
    assumptions.firstYearKWh = Json::optionalDouble(object, QStringLiteral("firstYearKWh"));
    assumptions.replacementCost = Json::requireDouble(object, QStringLiteral("replacementCost"));
    assumptions.replacementYear = Json::requireInt(object, QStringLiteral("replacementYear"));
    return assumptions;
}
