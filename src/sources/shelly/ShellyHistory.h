#pragma once

#include "ShellySample.h"

#include <QList>

// Cutting a channel's samples into gap-free runs for the history chart.
namespace ShellyHistory {

struct Point
{
    ShellySample sample;
    int segment = 0; // from 1, one more after every gap
    bool operator==(const Point&) const = default;
};

// Sorted by received time (stable). A sample without watts is left out and
// breaks the run; so does a gap of more than 180 s.
QList<Point> segmented(QList<ShellySample> samples);

} // namespace ShellyHistory
