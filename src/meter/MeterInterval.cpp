/*
 * Derives balance and day count from a pair of readings; a meter change suppresses the balance but
 * not the day count.
 */
#include "MeterInterval.h"

#include "MeterMath.h"

std::optional<double> MeterInterval::delta() const
{
    if (!previous || reading.newMeter)
        return std::nullopt;
    return MeterMath::difference(previous->value, reading.value);
}

std::optional<int> MeterInterval::days() const
{
    if (!previous)
        return std::nullopt;
    return static_cast<int>(previous->date().daysTo(reading.date()));
}
