/*
 * Adds up the valued days' income and running costs afresh on each call; without points both are
 * zero.
 */
#include "PVResult.h"

double PVResult::income() const
{
    double sum = 0;
    for (const PVReturn& point : points)
        sum += point.income;
    return sum;
}

double PVResult::cost() const
{
    double sum = 0;
    for (const PVReturn& point : points)
        sum += point.runningCost;
    return sum;
}
