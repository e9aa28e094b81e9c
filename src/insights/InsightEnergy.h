#pragma once

#include "DeviceDay.h"
#include "DeviceSample.h"

#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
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
    // Not a number fails every comparison, infinity the upper bound.
    constexpr double largest = std::numeric_limits<double>::max();
    return sample.watts >= 0 && sample.watts <= largest && sample.maxGap > 0 && sample.maxGap <= largest &&
           sample.date.isValid();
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
    int of(const QString& device)
    {
        if (m_next < m_names.size()) {
            const QString& guess = m_names[m_next];
            if (guess.constData() == device.constData() && guess.size() == device.size()) {
                const std::size_t at = m_next;
                m_next = at + 1 == m_names.size() ? 0 : at + 1;
                return int(at);
            }
        }
        return search(device);
    }
    const QString& name(int id) const { return m_names[std::size_t(id)]; }
    std::size_t size() const { return m_names.size(); }

private:
    int search(const QString& device);

    QHash<QString, int> m_byName;
    std::vector<QString> m_names;
    std::size_t m_next = 0;
};

// Whether the samples are what InsightMath::samples() returns for them:
// usable, in time order, no device twice at one instant.
bool normalised(const QList<DeviceSample>& samples);

// The Brussels days that instants fall on, each day's midnights and key
// worked out once: the devices of one history walk the same days.
class DayCalendar
{
public:
    struct Day
    {
        qint64 start = 0; // local midnight, msecs since 1970
        qint64 end = 0;   // the next local midnight
        QString key;
    };

    DayCalendar() = default;
    // The days are kept; the remembered last one points into their own map.
    DayCalendar(const DayCalendar& other) : m_days(other.m_days) {}
    DayCalendar(DayCalendar&& other) noexcept
        : m_days(std::move(other.m_days)), m_last(std::exchange(other.m_last, nullptr))
    {
    }
    DayCalendar& operator=(const DayCalendar& other)
    {
        m_days = other.m_days;
        m_last = nullptr;
        return *this;
    }
    DayCalendar& operator=(DayCalendar&& other) noexcept
    {
        m_days = std::move(other.m_days);
        m_last = std::exchange(other.m_last, nullptr);
        return *this;
    }

    // The day of an instant; none outside the calendar's range. Stays valid
    // as long as the calendar.
    const Day* of(qint64 msecs);

private:
    std::map<qint64, Day> m_days; // by start
    const Day* m_last = nullptr;
};

// The day records of one device, fed its points in time order.
class DayIntegrator
{
public:
    DayIntegrator(QString device, DayCalendar& calendar) : m_device(std::move(device)), m_calendar(&calendar)
    {
    }

    // Adds the pair from the previous point to this one, split at Brussels
    // midnights, unless it is a measurement gap.
    void add(const Point& next) { add(next.msecs, next.watts, next.maxGap); }
    // The same in registers: a point just built and passed in memory would
    // be read back before its stores have settled. Inlined into the walks.
    Q_ALWAYS_INLINE void add(qint64 msecs, double watts, double maxGap)
    {
        const Point a = m_previous;
        const bool paired = m_hasPrevious;
        m_previous = Point{msecs, watts, maxGap};
        m_hasPrevious = true;
        if (!paired)
            return;
        const double span = double(msecs - a.msecs) / 1000.0;
        if (!(span > 0 && span <= std::min(a.maxGap, maxGap)))
            return; // a measurement gap
        if (m_record >= 0 && a.msecs >= m_dayStart && msecs <= m_dayEnd) {
            // The pair lies in the day of the open record: one segment, the
            // sums of addAcross() without recomputing what is known. Its
            // length is the span; at its start the interpolation adds
            // (b - a) * 0 / span, a zero of the sign of (b - a) * 0; at its
            // end the fraction is the span, and a rise of ±0 stays itself.
            const double rise = watts - a.watts;
            const double first = a.watts + rise * 0.0;
            const double last = a.watts + (rise == 0 ? rise : rise * span / span);
            m_kWh += span * (first + last) / 2 / 3600000;
            m_seconds += span;
            return;
        }
        addAcross(a, m_previous, span);
    }
    // The records so far, in day order.
    QList<DeviceDay>& days()
    {
        flush();
        return m_days;
    }
    // The local midnight starting each record's day.
    const std::vector<qint64>& starts() const { return m_starts; }
    // The last point added, if any.
    const Point* last() const { return m_hasPrevious ? &m_previous : nullptr; }

private:
    // The pair split at Brussels midnights.
    void addAcross(const Point& a, const Point& b, double span);
    void enterDayOf(qint64 msecs);
    // Opens the cursor's day's record when it has none yet.
    void open();
    // Writes the running sums into the current record.
    void flush();

    QString m_device;
    DayCalendar* m_calendar;
    QList<DeviceDay> m_days;
    std::vector<qint64> m_starts;
    Point m_previous;
    bool m_hasPrevious = false;
    // The Brussels day of the cursor.
    bool m_inDay = false;
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
    QString m_dayKey;
    qsizetype m_record = -1; // this day's entry in m_days, once it has one
    double m_kWh = 0;        // the running sums of that entry
    double m_seconds = 0;
};

// By DeviceDay::id() as text, stable, without building the ids.
void sortById(QList<DeviceDay>& days);

} // namespace InsightEnergy
