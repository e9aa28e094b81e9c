// Sample normalisation and daily energy.
#include "InsightEnergy.h"
#include "InsightMath.h"
#include "core/Dates.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

bool usable(const DeviceSample& sample)
{
    // Zero and negative zero are valid readings.
    return std::isfinite(sample.watts) && sample.watts >= 0 && std::isfinite(sample.maxGap) &&
           sample.maxGap > 0 && sample.date.isValid();
}

// Small ids for device texts. Samples in time order alternate between
// devices, so a remembered last device rarely helps; shared string data does.
class DeviceIds
{
public:
    int of(const QString& device)
    {
        for (std::size_t i = 0; i < m_names.size() && i < 16; ++i) {
            const std::size_t at = (m_hint + i) % m_names.size();
            if (m_names[at].constData() == device.constData() && m_names[at].size() == device.size())
                return remember(at);
        }
        const auto found = m_byName.constFind(device);
        if (found != m_byName.constEnd())
            return remember(std::size_t(*found));
        m_byName.insert(device, int(m_names.size()));
        m_names.push_back(device);
        return remember(m_names.size() - 1);
    }
    const QString& name(int id) const { return m_names[std::size_t(id)]; }
    std::size_t size() const { return m_names.size(); }

private:
    int remember(std::size_t at)
    {
        m_hint = at + 1;
        return int(at);
    }

    QHash<QString, int> m_byName;
    std::vector<QString> m_names;
    std::size_t m_hint = 0;
};

// Whether the input is already what normalisation returns: usable, in time
// order, and no device twice at one instant. One pass; a long run of equal
// instants is left to the full normalisation.
bool normalised(const QList<DeviceSample>& input)
{
    qint64 previous = 0;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const DeviceSample& sample = input[i];
        if (!usable(sample))
            return false;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (i > 0 && msecs < previous)
            return false;
        if (i == 0 || msecs != previous) {
            runStart = i;
        } else {
            if (i - runStart > 16)
                return false;
            for (qsizetype j = runStart; j < i; ++j) {
                if (InsightEnergy::sameDevice(input[j].device, sample.device))
                    return false;
            }
        }
        previous = msecs;
    }
    return true;
}

} // namespace

namespace InsightEnergy {

Grouped group(const QList<DeviceSample>& normalised)
{
    DeviceIds ids;
    std::vector<int> deviceOf(std::size_t(normalised.size()));
    std::vector<qsizetype> counts;
    for (qsizetype i = 0; i < normalised.size(); ++i) {
        const int id = ids.of(normalised[i].device);
        if (std::size_t(id) >= counts.size())
            counts.push_back(0);
        ++counts[std::size_t(id)];
        deviceOf[std::size_t(i)] = id;
    }
    Grouped grouped;
    grouped.series.reserve(ids.size());
    std::vector<qsizetype> next(ids.size());
    qsizetype offset = 0;
    for (std::size_t id = 0; id < ids.size(); ++id) {
        grouped.series.push_back({ids.name(int(id)), offset, offset + counts[id]});
        next[id] = offset;
        offset += counts[id];
    }
    grouped.points.resize(std::size_t(normalised.size()));
    for (qsizetype i = 0; i < normalised.size(); ++i) {
        const DeviceSample& sample = normalised[i];
        grouped.points[std::size_t(next[std::size_t(deviceOf[std::size_t(i)])]++)] =
            Point{sample.date.toMSecsSinceEpoch(), sample.watts, sample.maxGap};
    }
    return grouped;
}

void integrate(const QString& device, const Point* begin, const Point* end, QList<DeviceDay>& days)
{
    // The Brussels day the cursor lies in, worked out once per day.
    qint64 dayStart = 0;
    qint64 dayEnd = 0;
    QString dayKey;
    qsizetype record = -1; // this day's entry in `days`, once it has one
    const auto enterDayOf = [&](qint64 msecs) {
        const QDate day = Dates::day(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
        dayStart = Dates::startOfDay(day).toMSecsSinceEpoch();
        dayEnd = Dates::startOfDay(day.addDays(1)).toMSecsSinceEpoch();
        dayKey = Dates::key(day);
        record = -1;
    };
    bool inDay = false;

    for (const Point* b = begin + 1; b < end; ++b) {
        const Point& a = *(b - 1);
        const double span = double(b->msecs - a.msecs) / 1000.0;
        if (!(span > 0 && span <= std::min(a.maxGap, b->maxGap)))
            continue; // a measurement gap
        const auto power = [&](qint64 at) {
            return a.watts + (b->watts - a.watts) * (double(at - a.msecs) / 1000.0) / span;
        };
        qint64 cursor = a.msecs;
        while (cursor < b->msecs) {
            if (!inDay || cursor < dayStart || cursor >= dayEnd) {
                enterDayOf(cursor);
                inDay = true;
                // Outside the calendar's range no day can be formed.
                if (!(dayStart <= cursor && cursor < dayEnd)) {
                    inDay = false;
                    break;
                }
            }
            const qint64 segmentEnd = std::min(dayEnd, b->msecs);
            const double delta = double(segmentEnd - cursor) / 1000.0;
            if (record < 0) {
                days.append(DeviceDay{device, dayKey, 0, 0});
                record = days.size() - 1;
            }
            DeviceDay& day = days[record];
            day.kWh += delta * (power(cursor) + power(segmentEnd)) / 2 / 3600000;
            day.seconds += delta;
            cursor = segmentEnd;
        }
    }
}

namespace {

// Compares device + day as one text, code unit by code unit.
bool joinedLess(const DeviceDay& a, const DeviceDay& b)
{
    if (a.device == b.device)
        return a.day < b.day;
    const qsizetype aSize = a.device.size() + a.day.size();
    const qsizetype bSize = b.device.size() + b.day.size();
    const auto at = [](const DeviceDay& d, qsizetype i) {
        return i < d.device.size() ? d.device[i].unicode() : d.day[i - d.device.size()].unicode();
    };
    const qsizetype common = std::min(aSize, bSize);
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = at(a, i);
        const char16_t y = at(b, i);
        if (x != y)
            return x < y;
    }
    return aSize < bSize;
}

} // namespace

void sortById(QList<DeviceDay>& days)
{
    std::stable_sort(days.begin(), days.end(), joinedLess);
}

} // namespace InsightEnergy

namespace InsightMath {

QList<DeviceSample> samples(const QList<DeviceSample>& input)
{
    if (normalised(input))
        return input;

    struct Entry
    {
        qint64 msecs;
        int index;
        int device;
    };
    DeviceIds ids;
    std::vector<Entry> kept;
    kept.reserve(std::size_t(input.size()));
    for (qsizetype i = 0; i < input.size(); ++i) {
        const DeviceSample& sample = input[i];
        if (usable(sample))
            kept.push_back({sample.date.toMSecsSinceEpoch(), int(i), ids.of(sample.device)});
    }
    // By time, then input order: the stable order by time.
    std::sort(kept.begin(), kept.end(), [](const Entry& x, const Entry& y) {
        return x.msecs != y.msecs ? x.msecs < y.msecs : x.index < y.index;
    });

    QList<DeviceSample> result;
    result.reserve(qsizetype(kept.size()));
    QSet<int> seen; // devices met at the current instant, for long runs only
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i == 0 || kept[i].msecs != kept[i - 1].msecs) {
            runStart = i;
            seen.clear();
        }
        // Of one device at one instant only the first in input order stays.
        bool duplicate = false;
        if (i - runStart <= 16) {
            for (std::size_t j = runStart; j < i && !duplicate; ++j)
                duplicate = kept[j].device == kept[i].device && kept[j].index >= 0;
        } else {
            if (seen.isEmpty()) {
                for (std::size_t j = runStart; j < i; ++j) {
                    if (kept[j].index >= 0)
                        seen.insert(kept[j].device);
                }
            }
            duplicate = seen.contains(kept[i].device);
        }
        if (duplicate) {
            kept[i].index = -1;
            continue;
        }
        if (i - runStart > 16)
            seen.insert(kept[i].device);
        result.append(input[kept[i].index]);
    }
    return result;
}

QList<DeviceDay> days(const QList<DeviceSample>& input)
{
    const InsightEnergy::Grouped grouped = InsightEnergy::group(samples(input));
    QList<DeviceDay> result;
    for (const InsightEnergy::Series& series : grouped.series) {
        InsightEnergy::integrate(series.device, grouped.points.data() + series.begin,
                                 grouped.points.data() + series.end, result);
    }
    InsightEnergy::sortById(result);
    return result;
}

} // namespace InsightMath
