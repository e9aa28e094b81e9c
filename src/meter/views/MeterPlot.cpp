/*
 * Turns meter intervals into chart values and works out the axis for them. points() gives the
 * intervals their value and segment, yDomain() derives the range from those points, and
 * zeroShare() places zero within such a range.
 */
#include "MeterPlot.h"

#include <algorithm>

namespace MeterPlot {

QList<Point> points(const QList<MeterInterval>& rows, bool counter)
{
    QList<Point> result;
    result.reserve(rows.size());
    int segment = 0;
    for (const MeterInterval& row : rows) {
        const std::optional<double> delta = row.delta();
        // Raised before the point is appended, so the point itself already belongs to the new
        // line.
        if (row.reading.newMeter || !delta)
            ++segment;
        if (counter)
            result.append(Point{row, row.reading.value, segment});
        else if (delta)
            result.append(Point{row, *delta, segment});
    }
    return result;
}

Range yDomain(const QList<Point>& points, bool includeZero, bool bars)
{
    // Without points these values stand, and the margin of 1 turns them into the range 0 to 2.
    double maximum = 1, minimum = 0;
    if (!points.isEmpty()) {
        const auto [low, high] = std::minmax_element(
            points.cbegin(), points.cend(), [](const Point& a, const Point& b) { return a.value < b.value; });
        minimum = low->value;
        maximum = high->value;
    }
    if (includeZero || bars) {
        maximum = std::max(maximum, 0.0);
        minimum = std::min(minimum, 0.0);
    }
    const double margin = std::max((maximum - minimum) * 0.06, 1.0);
    // Values from 5 to 50 with zero included give 0 to 53; values from -10 to 40 give -13 to 43.
    const double lower = maximum > 0 && minimum == 0 ? 0.0 : minimum - margin;
    return Range{lower, maximum + margin};
}

double zeroShare(Range range)
{
    const double span = range.upper - range.lower;
    if (span <= 0)
        return 0;
    return std::clamp(range.upper / span, 0.0, 1.0);
}

} // namespace MeterPlot
