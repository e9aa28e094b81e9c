#pragma once

#include "MeterReading.h"

#include <optional>

// One reading together with its predecessor in day order.
struct MeterInterval
{
    MeterReading reading;
    std::optional<MeterReading> previous; // absent for the earliest reading

    const QString& id() const { return reading.day; }

    // Net grid balance in kWh: positive is net import, negative net export.
    // Absent without a predecessor and across a meter change.
    std::optional<double> delta() const;
    // Calendar days between the two readings; a change of daylight-saving
    // time inside the interval does not change the count.
    std::optional<int> days() const;

    bool operator==(const MeterInterval&) const = default;
};
