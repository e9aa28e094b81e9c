#pragma once

#include <QString>
#include <optional>

// One day of the snapshot's history, in kWh.
struct PowerDay
{
    QString day;
    std::optional<double> house;
    std::optional<double> studio;
    std::optional<double> wallbox;
    // Both plants have data for the day.
    bool complete = false;

    // PV of both plants; absent only when neither has a value. The wallbox
    // does not count.
    std::optional<double> generation() const
    {
        if (!house && !studio)
            return std::nullopt;
        return house.value_or(0) + studio.value_or(0);
    }

    bool operator==(const PowerDay&) const = default;
};
