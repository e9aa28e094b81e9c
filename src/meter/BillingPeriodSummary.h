#pragma once

#include "MeterReading.h"

#include <optional>

// One billing period, measured against the official reading that starts it.
struct BillingPeriodSummary
{
    MeterReading start;
    std::optional<MeterReading> end; // the next official reading; absent for the current period
    MeterReading latest;             // the last reading that counts for the period
    bool interrupted = false;        // a meter change lies in the period: no figures

    const QString& id() const { return start.day; }
    // kWh moved since the start; positive is net import.
    std::optional<double> delta() const;
    // The opposite of delta: positive while the counter stands below the start line.
    std::optional<double> buffer() const;

    bool operator==(const BillingPeriodSummary&) const = default;
};
