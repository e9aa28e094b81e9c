/*
 * Condenses single device records into one entry per calendar day. The usable records are first
 * grouped by day key; then the days are walked from oldest to newest, because the segment number
 * depends on the day before.
 */
#include "DeviceHistory.h"

#include "core/Dates.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace DeviceHistory {

namespace {

bool usable(const DeviceDay& row, const QSet<QString>& selected)
{
    // A single NaN or infinity would otherwise spoil the sums of its whole day.
    return selected.contains(row.device) && std::isfinite(row.seconds) && row.seconds > 0 &&
           std::isfinite(row.kWh) && row.kWh >= 0;
}

} // namespace

QList<DeviceHistoryDay> summary(const QList<DeviceDay>& days, const QSet<QString>& selected,
                                const QDateTime& now, int count)
{
    if (count < 1)
        return {};

    // The pointers refer into the caller's list, which outlives this map.
    QHash<QString, QList<const DeviceDay*>> rowsByDay;
    for (const DeviceDay& row : days) {
        if (usable(row, selected))
            rowsByDay[row.day].append(&row);
    }

    const QDate today = Dates::day(now);
    const auto selectedCount = int(selected.size());
    QList<DeviceHistoryDay> result;
    result.reserve(count);
    int segment = 0;
    bool previousHadData = false;
    for (int offset = count - 1; offset >= 0; --offset) {
        const QDate day = today.addDays(-offset);
        const QDateTime start = Dates::startOfDay(day);
        const QDateTime end = std::min(now, Dates::startOfDay(day.addDays(1)));
        // Seconds the day can offer so far: its full length for past days, the time since midnight
        // for today.
        const double span = std::max(0.0, double(start.msecsTo(end)) / 1000.0);

        const QList<const DeviceDay*> rows = rowsByDay.value(Dates::key(day));
        // Data, data, gap, data gives the segments 1, 1, 1, 2.
        if (!rows.isEmpty() && !previousHadData)
            ++segment;

        DeviceHistoryDay entry;
        entry.date = start;
        entry.selectedDevices = selectedCount;
        entry.segment = segment;
        if (!rows.isEmpty()) {
            double energy = 0;
            double covered = 0;
            QSet<QString> devices;
            for (const DeviceDay* row : rows) {
                energy += row->kWh;
                // Capped per record, so one with too many seconds cannot make up for another
                // device's gap.
                covered += std::min(row->seconds, span);
                devices.insert(row->device);
            }
            entry.kWh = energy;
            // Devices without a record still count: one of two covering 43200 of 86400 seconds
            // gives 0.25.
            const double possible = span * double(selectedCount);
            entry.coverage = possible > 0 ? std::min(covered / possible, 1.0) : 0.0;
            entry.observedDevices = int(devices.size());
        }
        result.append(entry);
        previousHadData = !rows.isEmpty();
    }
    return result;
}

} // namespace DeviceHistory
