#pragma once

#include <QString>

// A cost plan of the older insights configuration, as far as the supply
// migration reads it; filled in by the application from its insights data.
struct LegacyCostPlan
{
    bool enabled = false;
    double price = 0;     // € per kWh drawn
    double feedPrice = 0; // € per kWh fed in
    double monthlyBase = 0;
    double monthlyAdvance = 0;
    double paid = 0;
    QString note;
};
