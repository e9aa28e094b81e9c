#pragma once

#include <QString>

// A dated tariff of the older planning configuration, as far as the supply
// migration reads it; filled in by the application from its planning data.
struct LegacyTariff
{
    QString day;            // "yyyy-MM-dd", first day of validity
    double price = 0;       // € per kWh drawn
    double credit = 0;      // € per kWh fed in
    double monthlyBase = 0; // € per month
};
