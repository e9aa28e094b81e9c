/*
 * Sorts samples by time in its own copy and numbers the unbroken runs: watts at 0 s, 60 s and 300
 * s give segments 1, 1 and 2.
 */
#include "ShellyHistory.h"

#include <algorithm>
#include <optional>

namespace ShellyHistory {

QList<Point> segmented(QList<ShellySample> samples)
{
    std::stable_sort(samples.begin(), samples.end(),
                     [](const ShellySample& a, const ShellySample& b) { return a.received < b.received; });
    QList<Point> points;
    int segment = 0;
    std::optional<QDateTime> previous;
    for (ShellySample& sample : samples) {
        if (!sample.watts) {
            previous.reset();
            continue;
        }
        if (!previous || previous->msecsTo(sample.received) > 180000)
            ++segment;
        // Has to be copied before the next line moves the sample away.
        previous = sample.received;
        points.append(Point{std::move(sample), segment});
    }
    return points;
}

} // namespace ShellyHistory
