#pragma once

#include "feeds/EnergyRow.h"

#include <QDate>
#include <QList>
#include <cmath>
#include <numbers>
#include <optional>

namespace OverviewFixtures {

inline EnergyRow day(QDate date, std::optional<double> house, std::optional<double> studio,
                     std::optional<double> wallbox)
{
    return EnergyRow{.date = date,
                     .house = house,
                     .studio = studio,
                     .wallbox = wallbox,
                     .days = 1,
                     .houseDays = house ? 1 : 0,
                     .studioDays = studio ? 1 : 0};
}

// A household year: generation follows the sun, PV Haus is unknown on every
// 13th, PV Atelier on the 27th of even months, the car charges on Saturdays.
inline QList<EnergyRow> household(QDate first, QDate last)
{
    QList<EnergyRow> rows;
    for (QDate date = first; date <= last; date = date.addDays(1)) {
        const double sun = 0.5 + 0.5 * std::cos(2 * std::numbers::pi * (date.dayOfYear() - 172) / 365.25);
        const double house = std::round((2 + 24 * sun + (date.day() % 5) * 0.8) * 10) / 10;
        const double studio = std::round(house * 5.5) / 10;
        rows.append(day(date, date.day() == 13 ? std::nullopt : std::optional(house),
                        date.day() == 27 && date.month() % 2 == 0 ? std::nullopt : std::optional(studio),
                        date.dayOfWeek() == 6 ? 21.5 : 0.0));
    }
    return rows;
}

} // namespace OverviewFixtures
