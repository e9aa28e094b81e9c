#pragma once

#include <QString>

// One valued day of a plant.
struct PVReturn
{
    QString day;
    double income = 0;      // the day's value of the generation, €; 0 without generation or price
    double runningCost = 0; // the day's share of the yearly running costs, €
    double balance = 0;     // cumulative: minus the investment, plus each day's income minus its costs

    bool operator==(const PVReturn&) const = default;
};
