#pragma once

#include "DeviceDay.h"
#include "DeviceSample.h"

#include <QList>
#include <QString>
#include <vector>

// What the daily integration, run detection and the day cache share: one
// device's samples as plain time points, integrated by one routine so that
// every caller sums the same segments in the same order, bit for bit.
namespace InsightEnergy {

struct Point
{
    qint64 msecs = 0; // since 1970-01-01 UTC
    double watts = 0;
    double maxGap = 0; // seconds

    // Numeric equality, as the samples compare: -0 equals 0.
    bool operator==(const Point& other) const
    {
        return msecs == other.msecs && watts == other.watts && maxGap == other.maxGap;
    }
};

// One device's points in a list of normalised samples: [begin, end) of points.
struct Series
{
    QString device;
    qsizetype begin = 0;
    qsizetype end = 0;
};

struct Grouped
{
    std::vector<Series> series; // in order of first appearance
    std::vector<Point> points;  // each series contiguous, in time order
};

// Equal device ids. Histories usually share one string per device, so equal
// data means equal text; ids of one source mostly differ in their last
// character, which is compared before the rest.
inline bool sameDevice(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData() || a.isEmpty())
        return true;
    return a.back() == b.back() && a == b;
}

// Normalised samples split by device; each device keeps the time order.
Grouped group(const QList<DeviceSample>& normalised);

// Appends the day records of one device's time-ordered points to `days`,
// in day order.
void integrate(const QString& device, const Point* begin, const Point* end, QList<DeviceDay>& days);

// By DeviceDay::id() as text, stable, without building the ids.
void sortById(QList<DeviceDay>& days);

} // namespace InsightEnergy
