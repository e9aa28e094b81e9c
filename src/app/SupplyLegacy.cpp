/*
 * Copies tariffs and cost plans field by field into the types of the supply code, keeping the
 * list's order and the map's keys.
 */
#include "SupplyLegacy.h"

namespace SupplyLegacy {

QList<LegacyTariff> tariffs(const QList<TariffChange>& tariffs)
{
    QList<LegacyTariff> result;
    result.reserve(tariffs.size());
    // The braces fill LegacyTariff by position, so this order has to follow its declaration.
    for (const TariffChange& tariff : tariffs)
        result.append({tariff.day, tariff.price, tariff.credit, tariff.monthlyBase});
    return result;
}

QMap<QString, LegacyCostPlan> plans(const QMap<QString, CostPlan>& plans)
{
    QMap<QString, LegacyCostPlan> result;
    for (auto it = plans.constBegin(); it != plans.constEnd(); ++it) {
        const CostPlan& plan = it.value();
        // Positional as well; swapping two fields of the same type would compile unnoticed.
        result.insert(it.key(), {plan.enabled, plan.price, plan.feedPrice, plan.monthlyBase,
                                 plan.monthlyAdvance, plan.paid, plan.note});
    }
    return result;
}

} // namespace SupplyLegacy
