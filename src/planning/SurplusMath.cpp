/*
 * Judges a rule from its arguments alone, keeping no state: gates first, then the off conditions
 * for a held device or the on conditions for a free one.
 */
#include "SurplusMath.h"

#include <cmath>

namespace SurplusMath {

namespace {

// Seconds from `earlier` to `later`; NaN when either instant is invalid, so
// that no comparison holds.
double secondsBetween(const QDateTime& earlier, const QDateTime& later)
{
    if (!earlier.isValid() || !later.isValid())
        return std::nan("");
    return double(earlier.msecsTo(later)) / 1000;
}

} // namespace

bool fresh(const GridSample& sample, const QDateTime& now)
{
    const double age = secondsBetween(sample.timestamp, now);
    return std::isfinite(sample.netWatts) && age >= 0 && age <= 60;
}

SurplusDecision decide(const SurplusRule& rule, const std::optional<GridSample>& sample, const QDateTime& now,
                       bool armed, const std::optional<QDateTime>& ownedSince,
                       const std::optional<QDateTime>& stableSince)
{
    // A failed gate releases a held device instead of leaving it on without a current sample.
    if (!rule.enabled || !rule.valid() || !armed || !sample || !fresh(*sample, now))
        return ownedSince ? SurplusDecision::off : SurplusDecision::blocked;

    // Negative net power counts as surplus: -1800 W gives 1800.
    const double surplus = -sample->netWatts;
    if (ownedSince) {
        const bool runOut = secondsBetween(*ownedSince, now) >= rule.maxMinutes * 60;
        // Between the two marks nothing switches: with 1500/200 W, a surplus of 800 W keeps either
        // state.
        return runOut || surplus < rule.offWatts ? SurplusDecision::off : SurplusDecision::waiting;
    }
    if (surplus >= rule.onWatts && stableSince && secondsBetween(*stableSince, now) >= rule.stableSeconds)
        return SurplusDecision::on;
    return SurplusDecision::waiting;
}

} // namespace SurplusMath
