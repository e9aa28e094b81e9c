/*
 * Both figures compare start and latest in opposite directions and stay empty when a meter change
 * makes them incomparable.
 */
#include "BillingPeriodSummary.h"

#include "MeterMath.h"

std::optional<double> BillingPeriodSummary::delta() const
{
    if (interrupted)
        return std::nullopt;
    return MeterMath::difference(start.value, latest.value);
}

std::optional<double> BillingPeriodSummary::buffer() const
{
    if (interrupted)
        return std::nullopt;
    return MeterMath::difference(latest.value, start.value);
}
