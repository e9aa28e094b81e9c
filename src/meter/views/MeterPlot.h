#pragma once

#include "meter/MeterInterval.h"

#include <QList>

// What the meter chart draws, worked out apart from the drawing.
namespace MeterPlot {

// One drawn value: the interval it stands for (dated at its later reading),
// the counter value or the net balance, and the line it belongs to.
struct Point
{
    MeterInterval row;
    double value = 0;
    int segment = 0; // points of one segment form one connected line
};

// A meter change and an interval without balance start a new segment; in
// balance mode such intervals draw nothing, in counter mode every reading does.
QList<Point> points(const QList<MeterInterval>& rows, bool counter);

struct Range
{
    double lower = 0;
    double upper = 1;
};

// The y range: the values with a margin of 6 % (at least 1); bars and the
// zero option always take in 0, and a range starting exactly at 0 keeps it.
Range yDomain(const QList<Point>& points, bool includeZero, bool bars);

// Where y = 0 lies, as a share of the plot height from the top, clamped into 0 to 1.
double zeroShare(Range range);

} // namespace MeterPlot
