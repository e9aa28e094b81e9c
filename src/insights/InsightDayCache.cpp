#include "InsightDayCache.h"

#include "InsightMath.h"
#include "core/Dates.h"

#include <QSet>
#include <algorithm>
#include <cstring>

namespace {

using InsightEnergy::Point;

// Whether `current` begins with `old`.
bool startsWith(const Point* current, const std::vector<Point>& old)
{
    // Equal bytes are equal points; only different bytes (such as -0 against
    // 0) need the numeric comparison.
    if (std::memcmp(current, old.data(), old.size() * sizeof(Point)) == 0)
        return true;
    return std::equal(old.cbegin(), old.cend(), current);
}

} // namespace

QList<DeviceDay> InsightDayCache::update(const QList<DeviceSample>& samples)
{
    const InsightEnergy::Grouped grouped = InsightEnergy::group(InsightMath::samples(samples));

    QSet<QString> present;
    present.reserve(qsizetype(grouped.series.size()));
    for (const InsightEnergy::Series& series : grouped.series)
        present.insert(series.device);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_devices.erase(it);
    }

    for (const InsightEnergy::Series& series : grouped.series) {
        const Point* begin = grouped.points.data() + series.begin;
        const Point* end = grouped.points.data() + series.end;
        const std::size_t count = std::size_t(end - begin);
        Device& device = m_devices[series.device];
        const std::vector<Point>& old = device.previous;

        const bool extendsOld = !old.empty() && count >= old.size() && startsWith(begin, old);
        if (extendsOld && count == old.size())
            continue; // unchanged

        if (extendsOld) {
            // Day K of the old last sample and every later day are recomputed
            // from one sample before the first one of day K on, so that the
            // pair crossing into day K counts again; earlier days stay.
            const QDate lastDay = Dates::day(QDateTime::fromMSecsSinceEpoch(old.back().msecs, Qt::UTC));
            const QString dayK = Dates::key(lastDay);
            const qint64 dayStart = Dates::startOfDay(lastDay).toMSecsSinceEpoch();
            const Point* firstOfDay = std::lower_bound(
                begin, end, dayStart, [](const Point& point, qint64 msecs) { return point.msecs < msecs; });
            const Point* tail = firstOfDay == begin ? begin : firstOfDay - 1;
            m_recalculatedSamples += end - tail;

            QList<DeviceDay> recomputed;
            InsightEnergy::integrate(series.device, tail, end, recomputed);
            QList<DeviceDay>& totals = device.totals;
            totals.erase(std::find_if(totals.begin(), totals.end(),
                                      [&](const DeviceDay& day) { return !(day.day < dayK); }),
                         totals.end());
            for (const DeviceDay& day : recomputed) {
                if (!(day.day < dayK))
                    totals.append(day);
            }
        } else {
            m_recalculatedSamples += qint64(count);
            device.totals.clear();
            InsightEnergy::integrate(series.device, begin, end, device.totals);
        }
        device.previous.assign(begin, end);
    }

    // In the order days() meets the devices, so that even equal ids sort alike.
    QList<DeviceDay> result;
    for (const InsightEnergy::Series& series : grouped.series)
        result.append(m_devices.constFind(series.device)->totals);
    InsightEnergy::sortById(result);
    return result;
}
