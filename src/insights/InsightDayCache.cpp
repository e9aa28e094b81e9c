#include "InsightDayCache.h"

#include "InsightMath.h"
#include "core/Dates.h"

#include <algorithm>

namespace {

using InsightEnergy::Point;

// How one device's current samples relate to the ones its days were
// computed from, found while walking the samples.
struct Track
{
    QString device;
    const std::vector<Point>* old = nullptr; // none for a new device
    std::size_t total = 0;                   // current samples in all
    std::size_t count = 0;                   // current samples so far
    bool differs = false;                    // a current sample differs from the old one at its position
    std::size_t keep = 0;                    // old samples still valid before `fresh`
    std::vector<Point> fresh;                // current samples after the first `keep`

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

QList<DeviceDay> integrated(const QString& device, const Point* begin, const Point* end)
{
    InsightEnergy::DayIntegrator integrator(device);
    for (const Point* point = begin; point < end; ++point)
        integrator.add(*point);
    return std::move(integrator.days());
}

} // namespace

QList<DeviceDay> InsightDayCache::update(const QList<DeviceSample>& samples)
{
    // Two walks over the samples: one counts each device's samples, the
    // other compares them with the old ones in place and keeps only what
    // differs from them or follows them.
    InsightEnergy::DeviceIds ids;
    std::vector<Track> tracks;
    // Held const: iterating a shared list must not copy it.
    const QList<DeviceSample> normalised = InsightMath::samples(samples);
    for (const DeviceSample& sample : normalised) {
        const auto id = std::size_t(ids.of(sample.device));
        if (id == tracks.size()) {
            Track track;
            track.device = sample.device;
            const auto found = m_devices.constFind(sample.device);
            if (found != m_devices.constEnd())
                track.old = &found->previous;
            tracks.push_back(std::move(track));
        }
        ++tracks[id].total;
    }
    for (const DeviceSample& sample : normalised)
        tracks[std::size_t(ids.of(sample.device))].add(InsightEnergy::point(sample));

    // Devices without samples are forgotten.
    QSet<QString> present;
    present.reserve(qsizetype(tracks.size()));
    for (const Track& track : tracks)
        present.insert(track.device);
    m_devices.removeIf([&](const auto& entry) { return !present.contains(entry.key()); });

    for (Track& track : tracks) {
        Device& device = m_devices[track.device];
        std::vector<Point>& previous = device.previous;
        const bool extendsOld = track.old && !track.differs && track.count >= previous.size();
        if (extendsOld && track.count == previous.size())
            continue; // unchanged

        if (extendsOld) {
            // Day K of the old last sample and every later day are recomputed
            // from one sample before the first one of day K on, so that the
            // pair crossing into day K counts again; earlier days stay.
            const QDate lastDay = Dates::day(QDateTime::fromMSecsSinceEpoch(previous.back().msecs, Qt::UTC));
            const QString dayK = Dates::key(lastDay);
            const qint64 dayStart = Dates::startOfDay(lastDay).toMSecsSinceEpoch();
            previous.insert(previous.end(), track.fresh.cbegin(), track.fresh.cend());
            const auto firstOfDay =
                std::lower_bound(previous.cbegin(), previous.cend(), dayStart,
                                 [](const Point& point, qint64 msecs) { return point.msecs < msecs; });
            const auto tail = firstOfDay == previous.cbegin() ? firstOfDay : firstOfDay - 1;
            m_recalculatedSamples += previous.cend() - tail;

            QList<DeviceDay>& totals = device.totals;
            totals.erase(std::find_if(totals.begin(), totals.end(),
                                      [&](const DeviceDay& day) { return !(day.day < dayK); }),
                         totals.end());
            for (const DeviceDay& day : integrated(track.device, &*tail, previous.data() + previous.size())) {
                if (!(day.day < dayK))
                    totals.append(day);
            }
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
            m_recalculatedSamples += qint64(previous.size());
            device.totals = integrated(track.device, previous.data(), previous.data() + previous.size());
        }
    }

    // In the order days() meets the devices, so that even equal ids sort alike.
    QList<DeviceDay> result;
    for (const Track& track : tracks)
        result.append(m_devices.constFind(track.device)->totals);
    InsightEnergy::sortById(result);
    return result;
}
