// Sample normalisation and daily energy.
#include "InsightEnergy.h"
#include "InsightMath.h"
#include "core/Dates.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The daily records of samples that are normalised already, in one walk that
// checks this on the way; none as soon as they are not.
std::optional<QList<DeviceDay>> inOrder(const QList<DeviceSample>& samples)
{
    // The integrators keep a pointer to this calendar, so it has to outlive them. It stays put
    // when the vector below grows and moves them.
    InsightEnergy::DayCalendar calendar;
    InsightEnergy::DeviceIds ids;
    std::vector<InsightEnergy::DayIntegrator> devices;
    qint64 previous = std::numeric_limits<qint64>::min();
    for (const DeviceSample& sample : samples) {
        if (!InsightEnergy::usable(sample))
            return std::nullopt;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (msecs < previous)
            return std::nullopt;
        const auto id = std::size_t(ids.of(sample.device));
        // Ids are handed out without gaps in order of first appearance, so an id equal to the size
        // means a new device. Its integrator gets a point in this same turn, which is why last()
        // is never null in the branch below.
        if (id == devices.size()) {
            devices.emplace_back(sample.device, calendar);
        } else if (devices[id].last()->msecs == msecs) {
            return std::nullopt; // the device twice at one instant
        }
        devices[id].add(msecs, sample.watts, sample.maxGap);
        previous = msecs;
    }
    QList<DeviceDay> result;
    // days() also writes out the running sums of the open record; until then that record still
    // holds older values.
    for (InsightEnergy::DayIntegrator& device : devices)
        result.append(device.days());
    InsightEnergy::sortById(result);
    return result;
}

} // namespace

namespace InsightEnergy {

bool normalised(const QList<DeviceSample>& samples)
{
    // In time order, a device read twice at one instant has that instant as
    // its last one.
    DeviceIds ids;
    std::vector<qint64> last;
    qint64 previous = std::numeric_limits<qint64>::min();
    for (const DeviceSample& sample : samples) {
        if (!usable(sample))
            return false;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (msecs < previous)
            return false;
        const auto id = std::size_t(ids.of(sample.device));
        if (id == last.size())
            last.push_back(msecs);
        else if (last[id] == msecs)
            return false;
        else
            last[id] = msecs;
        previous = msecs;
    }
    return true;
}

const DayCalendar::Day* DayCalendar::of(qint64 msecs)
{
    // Days are half-open: an instant exactly at midnight belongs to the day it starts.
    if (m_last && m_last->start <= msecs && msecs < m_last->end)
        return m_last;
    // The candidate is the last cached day starting at or before the instant. Its end must be
    // checked too, as cached days need not be adjacent: with Monday and Thursday cached, a Tuesday
    // instant finds Monday, which has already ended.
    auto after = m_days.upper_bound(msecs);
    if (after != m_days.begin()) {
        const Day& day = std::prev(after)->second;
        if (msecs < day.end)
            return m_last = &day;
    }
    const QDate date = Dates::day(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    Day day{Dates::startOfDay(date).toMSecsSinceEpoch(),
            Dates::startOfDay(date.addDays(1)).toMSecsSinceEpoch(), QString()};
    // Outside the calendar's range no day can be formed.
    if (!(day.start <= msecs && msecs < day.end))
        return nullptr;
    day.key = Dates::key(date);
    // Map nodes do not move on later inserts, so the remembered pointer and those handed out stay
    // valid.
    return m_last = &m_days.insert_or_assign(day.start, std::move(day)).first->second;
}

int DeviceIds::search(const QString& device)
{
    const std::size_t count = m_names.size();
    // The same data and size prove equal text without hashing or reading it. A miss proves
    // nothing, so after at most 16 names the lookup by text decides.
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
    // The same text in other data, as each history file has its own: the
    // samples that follow share this one.
    if (m_names[at].constData() != device.constData())
        m_names[at] = device;
    // Points the next guess at the following device, wrapping at the end: with A, B and C in turn,
    // the guess after C is A again.
    m_next = at + 1 == m_names.size() ? 0 : at + 1;
    return int(at);
}

void DayIntegrator::enterDayOf(qint64 msecs)
{
    // The sums must be written before the record is let go, or the day being left would lose what
    // was added since the last flush.
    flush();
    m_record = -1;
    const DayCalendar::Day* day = m_calendar->of(msecs);
    // When there is no day the old bounds remain, but m_record is -1, so the short path in add()
    // does not use them.
    m_inDay = day != nullptr;
    if (!day)
        return;
    m_dayStart = day->start;
    m_dayEnd = day->end;
    m_dayKey = day->key;
}

void DayIntegrator::open()
{
    if (m_record >= 0)
        return;
    // A record is opened only once a segment falls in the day, so a day made up of measurement
    // gaps gets none.
    m_days.append(DeviceDay{m_device, m_dayKey, 0, 0});
    m_starts.push_back(m_dayStart);
    m_record = m_days.size() - 1;
    m_kWh = 0;
    m_seconds = 0;
}

void DayIntegrator::flush()
{
    if (m_record < 0)
        return;
    // The sums are assigned, not added, so flushing twice changes nothing and adding may go on
    // afterwards.
    DeviceDay& day = m_days[m_record];
    day.kWh = m_kWh;
    day.seconds = m_seconds;
}

void DayIntegrator::addAcross(const Point& a, const Point& b, double span)
{
    // The power on the straight line between both points. add() has already ruled out a span of 0,
    // so the division holds.
    const auto power = [&](qint64 at) {
        return a.watts + (b.watts - a.watts) * (double(at - a.msecs) / 1000.0) / span;
    };
    qint64 cursor = a.msecs;
    // 100 W at 23:50 and 200 W at 00:10 meet at 150 W at midnight. The first 600 s average 125 W,
    // about 0.0208 kWh; the next 600 s average 175 W, about 0.0292 kWh. Together they make the
    // 0.05 kWh of the undivided pair.
    while (cursor < b.msecs) {
        if (!m_inDay || cursor < m_dayStart || cursor >= m_dayEnd) {
            enterDayOf(cursor);
            if (!m_inDay)
                return;
        }
        const qint64 segmentEnd = std::min(m_dayEnd, b.msecs);
        const double delta = double(segmentEnd - cursor) / 1000.0;
        open();
        m_kWh += delta * (power(cursor) + power(segmentEnd)) / 2 / 3600000;
        m_seconds += delta;
        cursor = segmentEnd;
    }
}

namespace {

// Compares device + day as one text, code unit by code unit.
bool joinedLess(const DeviceDay& a, const DeviceDay& b)
{
    // For one device the joined texts differ only in the day, so the character walk can be
    // skipped.
    if (a.device == b.device)
        return a.day < b.day;
    const qsizetype aSize = a.device.size() + a.day.size();
    const qsizetype bSize = b.device.size() + b.day.size();
    const auto at = [](const DeviceDay& d, qsizetype i) {
        return i < d.device.size() ? d.device[i].unicode() : d.day[i - d.device.size()].unicode();
    };
    const qsizetype common = std::min(aSize, bSize);
    // Sorting by device and then day would give another order: with days starting with 2, "plug1"
    // comes before "plug", because its 1 meets the 2 of the day.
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
    if (InsightEnergy::normalised(input))
        return input;

    struct Entry
    {
        qint64 msecs;
        // Position in the input; set to -1 once the entry is dropped as a duplicate, which must
        // wait until sorting is done because the sort reads it.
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
        // Few samples share an instant as a rule, so short runs are compared pairwise and the set
        // is left alone. If one device has input positions 4 and 9 at one instant, 4 stays and 9
        // is dropped.
        if (i - runStart <= 16) {
            for (std::size_t j = runStart; j < i && !duplicate; ++j)
                duplicate = kept[j].device == kept[i].device && kept[j].index >= 0;
        } else {
            // Filled once per long run from the entries already kept. The first entry of a run is
            // never a duplicate, so the set cannot be empty afterwards.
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
    // Integrated as the samples come while they are normalised, as the
    // history's own are; otherwise from their normalised copy.
    if (std::optional<QList<DeviceDay>> result = inOrder(input))
        return *std::move(result);
    // The copy is usable, sorted and free of duplicates, which is all inOrder() checks, so this
    // second attempt has a value.
    return *inOrder(samples(input));
}

} // namespace InsightMath
