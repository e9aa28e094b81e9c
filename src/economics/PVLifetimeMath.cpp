/*
 * Discounts a plant's costs and expected generation year by year and derives the annuity and the
 * cost per kWh from the sums.
 */
#include "PVLifetimeMath.h"

#include "PVInvestment.h"

#include <cmath>

namespace PVLifetimeMath {

PVLifetimeResult calculate(const PVInvestment& plant)
{
    // Also guarantees at least one service year, which the divisions by n below depend on.
    plant.validate();
    const PVLifetimeAssumptions assumptions = plant.lifetime.value_or(PVLifetimeAssumptions{});
    const int n = assumptions.years;
    const double r = assumptions.discountPercent / 100;
    const double g = 1 - assumptions.degradationPercent / 100;

    // r / (1 − (1 + r)^−n), written so that small rates keep their digits.
    const double recoveryFactor = r != 0 ? r / -std::expm1(-n * std::log1p(r)) : 1.0 / n;

    // Each service year counts at its end; the investment is paid at the start.
    double presentCosts = plant.investment;
    double presentEnergy = 0;
    for (int t = 1; t <= n; ++t) {
        const double discount = std::pow(1 + r, t);
        // The first year is not degraded: at 0.5 %, 4000 kWh in year 1 become 3980 in year 2,
        // before discounting.
        if (assumptions.firstYearKWh)
            presentEnergy += *assumptions.firstYearKWh * std::pow(g, t - 1) / discount;
        const double replacement = t == assumptions.replacementYear ? assumptions.replacementCost : 0;
        presentCosts += (plant.annualCost + replacement) / discount;
    }

    PVLifetimeResult result;
    result.depreciationPerYear = plant.investment / n;
    result.capitalAnnuity = recoveryFactor * plant.investment;
    result.presentCosts = presentCosts;
    result.presentEnergy = presentEnergy;
    if (presentEnergy > 0)
        result.lcoe = presentCosts / presentEnergy;
    return result;
}

} // namespace PVLifetimeMath
