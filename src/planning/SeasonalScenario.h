#pragma once

#include <optional>

// One earlier year used as the daily pattern of the billing-year projection.
struct SeasonalScenario
{
    int year = 0;
    // Projected meter change from the start reading to one year after it, in
    // kWh (positive is net import); absent when the year covers too little.
    std::optional<double> estimate;
    double coverage = 0; // share of the projected days the year has a value for

    int id() const { return year; }

    bool operator==(const SeasonalScenario&) const = default;
};
