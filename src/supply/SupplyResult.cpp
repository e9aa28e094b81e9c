/*
 * Derives the total cost and two prices per kWh, giving no value at all where a partial one would
 * mislead.
 */
#include "SupplyResult.h"

#include <cmath>

std::optional<double> SupplyResult::total() const
{
    if (!issues.isEmpty() || lines.isEmpty())
        return std::nullopt;
    double sum = 0;
    for (const SupplyLine& line : lines) {
        if (!line.amount)
            return std::nullopt;
        sum += *line.amount;
    }
    if (!std::isfinite(sum))
        return std::nullopt;
    return sum;
}

std::optional<double> SupplyResult::perSaldo(double threshold) const
{
    // A balance equal to the threshold still counts: 100 passes a threshold of 100.
    if (!saldo || threshold > *saldo)
        return std::nullopt;
    const auto cost = total();
    if (!cost)
        return std::nullopt;
    return *cost / *saldo;
}

std::optional<double> SupplyResult::perConsumption(std::optional<double> consumption) const
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!consumption || !(*consumption > 0))
        return std::nullopt;
    const auto cost = total();
    if (!cost)
        return std::nullopt;
    return *cost / *consumption;
}
