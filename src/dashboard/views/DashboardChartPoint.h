#pragma once

#include <QDateTime>
#include <optional>

// One day of the dashboard history chart; its date (the start of the day)
// is its identity within a chart. Absent values are no data, not zero.
struct DashboardChartPoint
{
    QDateTime date;
    std::optional<double> house;   // PV Haus, kWh
    std::optional<double> studio;  // PV Atelier, kWh
    std::optional<double> wallbox; // wallbox charging, kWh
};
