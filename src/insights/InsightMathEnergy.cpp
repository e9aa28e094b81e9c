// Sample normalisation and daily energy.
#include "InsightEnergy.h"
#include "InsightMath.h"
#include "core/Dates.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// Whether the input is already what normalisation returns: usable, in time
// order, and no device twice at one instant. One pass; a long run of equal
// instants is left to the full normalisation.
bool normalised(const QList<DeviceSample>& input)
{
    qint64 previous = 0;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const DeviceSample& sample = input[i];
        if (!InsightEnergy::usable(sample))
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

int DeviceIds::of(const QString& device)
{
    const std::size_t count = m_names.size();
    for (std::size_t i = 0; i < count && i < 16; ++i) {
        std::size_t at = m_next + i;
        if (at >= count)
            at -= count;
        if (m_names[at].constData() == device.constData() && m_names[at].size() == device.size()) {
            m_next = at + 1 == count ? 0 : at + 1;
            return int(at);
        }
    }
    auto found = m_byName.constFind(device);
    if (found == m_byName.constEnd()) {
        found = m_byName.insert(device, int(count));
        m_names.push_back(device);
    }
    const auto at = std::size_t(*found);
    m_next = at + 1 == m_names.size() ? 0 : at + 1;
    return int(at);
}

void DayIntegrator::enterDayOf(qint64 msecs)
{
    const QDate day = Dates::day(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    m_dayStart = Dates::startOfDay(day).toMSecsSinceEpoch();
    m_dayEnd = Dates::startOfDay(day.addDays(1)).toMSecsSinceEpoch();
    m_dayKey = Dates::key(day);
    m_record = -1;
    // Outside the calendar's range no day can be formed.
    m_inDay = m_dayStart <= msecs && msecs < m_dayEnd;
}

void DayIntegrator::add(const Point& b)
{
    const Point a = m_previous;
    const bool paired = m_hasPrevious;
    m_previous = b;
    m_hasPrevious = true;
    if (!paired)
        return;
    const double span = double(b.msecs - a.msecs) / 1000.0;
    if (!(span > 0 && span <= std::min(a.maxGap, b.maxGap)))
        return; // a measurement gap
    const auto power = [&](qint64 at) {
        return a.watts + (b.watts - a.watts) * (double(at - a.msecs) / 1000.0) / span;
    };
    qint64 cursor = a.msecs;
    while (cursor < b.msecs) {
        if (!m_inDay || cursor < m_dayStart || cursor >= m_dayEnd) {
            enterDayOf(cursor);
            if (!m_inDay)
                return;
        }
        const qint64 segmentEnd = std::min(m_dayEnd, b.msecs);
        const double delta = double(segmentEnd - cursor) / 1000.0;
        if (m_record < 0) {
            m_days.append(DeviceDay{m_device, m_dayKey, 0, 0});
            m_record = m_days.size() - 1;
        }
        DeviceDay& day = m_days[m_record];
        day.kWh += delta * (power(cursor) + power(segmentEnd)) / 2 / 3600000;
        day.seconds += delta;
        cursor = segmentEnd;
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
    InsightEnergy::DeviceIds ids;
    std::vector<Entry> kept;
    kept.reserve(std::size_t(input.size()));
    for (qsizetype i = 0; i < input.size(); ++i) {
        const DeviceSample& sample = input[i];
        if (InsightEnergy::usable(sample))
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
    // One walk over the samples in time order, each device integrated as its
    // points come.
    InsightEnergy::DeviceIds ids;
    std::vector<InsightEnergy::DayIntegrator> devices;
    // Held const: iterating a shared list must not copy it.
    const QList<DeviceSample> normalised = samples(input);
    for (const DeviceSample& sample : normalised) {
        const auto id = std::size_t(ids.of(sample.device));
        if (id == devices.size())
            devices.emplace_back(sample.device);
        devices[id].add(InsightEnergy::point(sample));
    }
    QList<DeviceDay> result;
    for (InsightEnergy::DayIntegrator& device : devices)
        result.append(device.days());
    InsightEnergy::sortById(result);
    return result;
}

} // namespace InsightMath
