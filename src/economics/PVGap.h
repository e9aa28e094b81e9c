#pragma once

#include <QString>

// Consecutive days that were not valued, all for one reason.
struct PVGap
{
    QString from;    // first day key
    QString through; // last day key, inclusive
    int days = 0;
    QString reason;

    QString id() const { return from + reason; }

    bool operator==(const PVGap&) const = default;
};
