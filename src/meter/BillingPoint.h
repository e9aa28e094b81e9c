#pragma once

#include "MeterReading.h"

// One point of a billing period's chart.
struct BillingPoint
{
    MeterReading reading;
    double baseline = 0; // the value of the period's start, kWh

    const QString& id() const { return reading.day; }
    double buffer() const;

    bool operator==(const BillingPoint&) const = default;
};
