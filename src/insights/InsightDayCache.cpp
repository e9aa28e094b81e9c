#include "InsightDayCache.h"

#include "InsightMath.h"

#include <algorithm>
#include <limits>

namespace {

using InsightEnergy::Point;

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// How one device's current samples relate to the ones its days were
// computed from, found while walking the samples.
struct Track
{
    QString device;
    const std::vector<Point>* old = nullptr; // none for a new device
    std::size_t oldIndex = none;
    std::size_t total = 0;    // current samples in all
    std::size_t count = 0;    // current samples so far
    bool differs = false;     // a current sample differs from the old one at its position
    std::size_t keep = 0;     // old samples still valid before `fresh`
    std::vector<Point> fresh; // current samples after the first `keep`

    void add(const Point& point)
    {
        const std::size_t position = count++;
        if (!differs && old && position < old->size()) {
            if ((*old)[position] == point)
                return;
            differs = true;
        }
        if (fresh.empty()) {
            keep = std::min(position, old ? old->size() : 0);
            // Fresh pages are dear: one allocation, not one per doubling,
            // with room for the samples of the next few days.
            fresh.reserve(total - position + total / 32 + 64);
        }
        fresh.push_back(point);
    }
};

bool earlier(const Point& point, qint64 msecs)
{
    return point.msecs < msecs;
}

} // namespace

QList<DeviceDay> InsightDayCache::update(const QList<DeviceSample>& samples, qsizetype unchanged)
{
    if (!continued(samples, unchanged))
        compared(samples);
    return m_result;
}

bool InsightDayCache::continued(const QList<DeviceSample>& samples, qsizetype unchanged)
{
    // The unchanged samples are the normalised ones the points came from, so
    // each device keeps its points before the last unchanged instant, and
    // its point at that instant where one of the unchanged samples is it.
    if (!m_normalised || unchanged <= 0 || unchanged > m_size || unchanged > samples.size())
        return false;
    const qint64 boundary = samples[unchanged - 1].date.toMSecsSinceEpoch();
    std::vector<std::size_t> keep(m_devices.size());
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        const std::vector<Point>& points = m_devices[d].points;
        keep[d] = std::size_t(std::lower_bound(points.cbegin(), points.cend(), boundary, earlier) -
                              points.cbegin());
    }
    for (qsizetype i = unchanged - 1; i >= 0 && samples[i].date.toMSecsSinceEpoch() == boundary; --i) {
        const std::size_t d = m_index.value(samples[i].device, none);
        if (d == none)
            return false;
        const std::vector<Point>& points = m_devices[d].points;
        if (keep[d] >= points.size() || points[keep[d]].msecs != boundary)
            return false; // not the samples the points came from
        ++keep[d];
    }

    // The samples after them must continue the normalised ones: usable, in
    // time order, no device twice at one instant. Otherwise everything is
    // compared.
    InsightEnergy::DeviceIds ids;
    std::vector<std::size_t> deviceOf; // cache index of each id, or none for a new device
    std::vector<std::vector<Point>> added;
    qint64 previous = boundary;
    for (qsizetype i = unchanged; i < samples.size(); ++i) {
        const DeviceSample& sample = samples[i];
        if (!InsightEnergy::usable(sample))
            return false;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (msecs < previous)
            return false;
        const auto id = std::size_t(ids.of(sample.device));
        if (id == added.size()) {
            deviceOf.push_back(m_index.value(sample.device, none));
            added.emplace_back();
        }
        const std::size_t d = deviceOf[id];
        const Point* last = !added[id].empty()         ? &added[id].back()
                            : d != none && keep[d] > 0 ? &m_devices[d].points[keep[d] - 1]
                                                       : nullptr;
        if (last && last->msecs >= msecs)
            return false;
        added[id].push_back(Point{msecs, sample.watts, sample.maxGap});
        previous = msecs;
    }

    // Devices with a kept point first appear among the unchanged samples, in
    // their old order; the others first appear after them, or no longer.
    std::vector<std::size_t> addedOf(m_devices.size(), none);
    for (std::size_t id = 0; id < deviceOf.size(); ++id) {
        if (deviceOf[id] != none)
            addedOf[deviceOf[id]] = id;
    }
    std::vector<Device> devices;
    devices.reserve(m_devices.size() + added.size());
    const auto extend = [&](Device& device, std::size_t kept, std::size_t id) {
        const bool grows = id != none && !added[id].empty();
        if (kept == device.points.size() && !grows)
            return;
        device.points.resize(kept);
        if (grows)
            device.points.insert(device.points.end(), added[id].cbegin(), added[id].cend());
        recompute(device, kept);
    };
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        if (keep[d] == 0)
            continue;
        extend(m_devices[d], keep[d], addedOf[d]);
        devices.push_back(std::move(m_devices[d]));
    }
    for (std::size_t id = 0; id < added.size(); ++id) {
        const std::size_t d = deviceOf[id];
        if (d != none && keep[d] > 0)
            continue;
        Device device = d != none ? std::move(m_devices[d]) : Device{ids.name(int(id)), {}, {}, {}};
        extend(device, 0, id);
        devices.push_back(std::move(device));
    }
    finish(std::move(devices), samples.size(), true);
    return true;
}

void InsightDayCache::compared(const QList<DeviceSample>& samples)
{
    // Two walks over the samples: one counts each device's samples, the
    // other compares them with the old ones in place and keeps only what
    // differs from them or follows them.
    InsightEnergy::DeviceIds ids;
    std::vector<Track> tracks;
    // Held const: iterating a shared list must not copy it. Normalised
    // samples come back as the same list.
    const QList<DeviceSample> normalised = InsightMath::samples(samples);
    const bool cameNormalised = normalised.constData() == samples.constData();
    for (const DeviceSample& sample : normalised) {
        const auto id = std::size_t(ids.of(sample.device));
        if (id == tracks.size()) {
            Track track;
            track.device = sample.device;
            track.oldIndex = m_index.value(sample.device, none);
            if (track.oldIndex != none)
                track.old = &m_devices[track.oldIndex].points;
            tracks.push_back(std::move(track));
        }
        ++tracks[id].total;
    }
    for (const DeviceSample& sample : normalised)
        tracks[std::size_t(ids.of(sample.device))].add(InsightEnergy::point(sample));

    // Devices without samples are forgotten.
    std::vector<Device> devices;
    devices.reserve(tracks.size());
    for (Track& track : tracks) {
        Device device = track.old ? std::move(m_devices[track.oldIndex]) : Device{track.device, {}, {}, {}};
        std::vector<Point>& previous = device.points;
        const bool extendsOld = track.old && !track.differs && track.count >= previous.size();
        if (extendsOld && track.count == previous.size()) {
            devices.push_back(std::move(device)); // unchanged
            continue;
        }
        if (extendsOld) {
            // Day K of the old last sample and every later day are recomputed
            // from one sample before the first one of day K on, so that the
            // pair crossing into day K counts again; earlier days stay.
            const std::size_t kept = previous.size();
            previous.insert(previous.end(), track.fresh.cbegin(), track.fresh.cend());
            recompute(device, kept);
        } else {
            // A new device, fewer samples, or a change among the old ones.
            // Without anything new, the current samples are the first old ones.
            if (track.fresh.empty()) {
                previous.resize(track.count);
            } else if (track.keep == 0) {
                previous = std::move(track.fresh);
            } else {
                previous.resize(track.keep);
                previous.insert(previous.end(), track.fresh.cbegin(), track.fresh.cend());
            }
            recompute(device, 0);
        }
        devices.push_back(std::move(device));
    }
    finish(std::move(devices), samples.size(), cameNormalised);
}

void InsightDayCache::recompute(Device& device, std::size_t keep)
{
    const std::vector<Point>& points = device.points;
    auto from = points.cbegin();
    qint64 dayStart = std::numeric_limits<qint64>::min();
    if (keep > 0) {
        const InsightEnergy::DayCalendar::Day* day = m_calendar.of(points[keep - 1].msecs);
        if (!day) {
            recompute(device, 0); // beyond the calendar: the whole device
            return;
        }
        dayStart = day->start;
        const auto firstOfDay = std::lower_bound(points.cbegin(), points.cend(), dayStart, earlier);
        from = firstOfDay == points.cbegin() ? firstOfDay : firstOfDay - 1;
    }
    m_recalculatedSamples += points.cend() - from;

    InsightEnergy::DayIntegrator integrator(device.name, m_calendar);
    for (auto point = from; point != points.cend(); ++point)
        integrator.add(*point);

    const auto cut =
        std::lower_bound(device.starts.cbegin(), device.starts.cend(), dayStart) - device.starts.cbegin();
    device.totals.resize(cut);
    device.starts.resize(std::size_t(cut));
    const QList<DeviceDay>& totals = integrator.days();
    const std::vector<qint64>& starts = integrator.starts();
    for (qsizetype i = 0; i < totals.size(); ++i) {
        if (starts[std::size_t(i)] >= dayStart) {
            device.totals.append(totals[i]);
            device.starts.push_back(starts[std::size_t(i)]);
        }
    }
}

void InsightDayCache::finish(std::vector<Device> devices, qsizetype size, bool normalised)
{
    m_devices = std::move(devices);
    m_index.clear();
    for (std::size_t d = 0; d < m_devices.size(); ++d)
        m_index.insert(m_devices[d].name, d);
    m_size = size;
    m_normalised = normalised;

    // In the order days() meets the devices, so that even equal ids sort alike.
    QList<DeviceDay> result;
    qsizetype count = 0;
    for (const Device& device : m_devices)
        count += device.totals.size();
    result.reserve(count);
    for (const Device& device : m_devices)
        result.append(device.totals);
    InsightEnergy::sortById(result);
    m_result = std::move(result);
}
