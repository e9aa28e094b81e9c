#pragma once

#include "DeviceDay.h"
#include "DeviceSample.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cmath>
#include <vector>

// What the daily integration, run detection and the day cache share. One
// integrator sums every pair, so that every caller adds the same segments in
// the same order, bit for bit.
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

inline Point point(const DeviceSample& sample)
{
    return Point{sample.date.toMSecsSinceEpoch(), sample.watts, sample.maxGap};
}

// A sample normalisation keeps: finite power not below 0 (-0 included), a
// gap limit above 0, a valid instant.
inline bool usable(const DeviceSample& sample)
{
    return std::isfinite(sample.watts) && sample.watts >= 0 && std::isfinite(sample.maxGap) &&
           sample.maxGap > 0 && sample.date.isValid();
}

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

// Small numbers for the device ids of one sample list, in order of first
// appearance. Samples in time order alternate between devices, so the
// device after the last one found is tried first.
class DeviceIds
{
public:
    int of(const QString& device);
    const QString& name(int id) const { return m_names[std::size_t(id)]; }
    std::size_t size() const { return m_names.size(); }

private:
    QHash<QString, int> m_byName;
    std::vector<QString> m_names;
    std::size_t m_next = 0;
};

// The day records of one device, fed its points in time order.
class DayIntegrator
{
public:
    explicit DayIntegrator(QString device) : m_device(std::move(device)) {}

    // Adds the pair from the previous point to this one, split at Brussels
    // midnights, unless it is a measurement gap.
    void add(const Point& next);
    // The records so far, in day order.
    QList<DeviceDay>& days() { return m_days; }

private:
    void enterDayOf(qint64 msecs);

    QString m_device;
    QList<DeviceDay> m_days;
    Point m_previous;
    bool m_hasPrevious = false;
    // The Brussels day of the cursor, worked out once per day.
    bool m_inDay = false;
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
    QString m_dayKey;
    qsizetype m_record = -1; // this day's entry in m_days, once it has one
};

// By DeviceDay::id() as text, stable, without building the ids.
void sortById(QList<DeviceDay>& days);

} // namespace InsightEnergy
