#pragma once

#include <QString>

// The buffer of the billing period after one meter reading.
struct PowerMeterPoint
{
    QString day;
    double bufferKWh = 0;

    bool operator==(const PowerMeterPoint&) const = default;
};
