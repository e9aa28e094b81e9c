/*
 * Derives one snapshot from readings, energy rows and meter values without keeping state or
 * touching files. Live readings and device entries are merged into one source list first. PV
 * power, today's energy, the billing period and the history then come from separate steps, so an
 * input with no data leaves its own fields unset and does not stop the others. Freshness and day
 * limits follow the `now` passed in, not the clock.
 */
#include "SnapshotBuilder.h"

#include "core/Dates.h"
#include "meter/BillingMath.h"

#include <algorithm>

namespace {

// Stale readings are kept and only marked as not current. The raw source value serves as both id
// and name.
QList<PowerSource> liveEntries(const QList<LiveReading>& readings, const QDateTime& now)
{
    QList<PowerSource> entries;
    for (const LiveReading& reading : readings)
        entries.append(PowerSource{reading.source.rawValue(), reading.source.rawValue(), reading.watts,
                                   reading.measured, reading.current(now)});
    return entries;
}

// One entry per id: the latest measurement, an absent one counting as the
// distant past; on a tie the earlier entry stays.
QList<PowerSource> onePerId(const QList<PowerSource>& entries)
{
    QList<PowerSource> kept;
    QHash<QString, qsizetype> position;
    const auto later = [](const PowerSource& candidate, const PowerSource& current) {
        return candidate.measured && (!current.measured || *candidate.measured > *current.measured);
    };
    for (const PowerSource& entry : entries) {
        const auto it = position.constFind(entry.id);
        if (it == position.constEnd()) {
            position.insert(entry.id, kept.size());
            kept.append(entry);
        } else if (later(entry, kept[*it])) {
            // Replaced in place, so the positions stored in the hash stay valid: A 10:00, B 10:01,
            // A 10:05 leaves A 10:05 at 0 and B at 1.
            kept[*it] = entry;
        }
    }
    // Code-point order, as QString compares.
    std::sort(kept.begin(), kept.end(),
              [](const PowerSource& a, const PowerSource& b) { return a.id < b.id; });
    return kept;
}

} // namespace

namespace SnapshotBuilder {

bool listsInsightsDevice(const QString& device)
{
    return !device.startsWith(QLatin1String("Tuya:"));
}

PowerSnapshot build(const SnapshotInputs& inputs, const QDateTime& now)
{
    PowerSnapshot snapshot;
    snapshot.generated = now;
    snapshot.day = Dates::key(now);

    snapshot.sources = onePerId(liveEntries(inputs.live, now) + inputs.devices);

    QList<const LiveReading*> plants;
    for (const LiveReading& reading : inputs.live) {
        // The dereferences below rely on a current reading having both watts and a time.
        if ((reading.source == Source::house || reading.source == Source::studio) && reading.current(now))
            plants.append(&reading);
    }
    // One plant alone would pass for the total, so the sum stays absent then. 1200 W at 10:00 and
    // 800 W at 10:02 give 2000 W measured at 10:00.
    if (plants.size() == 2) {
        snapshot.pvWatts = *plants[0]->watts + *plants[1]->watts;
        snapshot.pvMeasured = std::min(*plants[0]->measured, *plants[1]->measured);
    }

    const QDate today = Dates::day(now);
    for (const EnergyRow& row : inputs.rows) {
        if (row.date == today) {
            snapshot.todayKWh = row.generation();
            snapshot.todayComplete = row.complete();
            break;
        }
    }

    const QList<BillingPeriodSummary> periods =
        BillingMath::periods(inputs.billingStarts, inputs.meterReadings);
    if (!periods.isEmpty()) {
        const BillingPeriodSummary& current = periods.first();
        snapshot.bufferKWh = current.buffer();
        snapshot.meterDay = current.latest.day;
        snapshot.periodStart = current.start.day;
        // An interrupted period still reports its buffer and days, but no trend.
        if (!current.interrupted) {
            QList<MeterReading> inPeriod;
            for (const MeterReading& reading : inputs.meterReadings) {
                if (reading.day >= current.start.day && reading.day <= current.latest.day)
                    inPeriod.append(reading);
            }
            std::stable_sort(inPeriod.begin(), inPeriod.end(),
                             [](const MeterReading& a, const MeterReading& b) { return a.day < b.day; });
            QList<PowerMeterPoint> trend;
            // With 130 readings the trend starts at index 10. A start value of 5000 and a reading
            // of 4980 give a buffer of 20.
            for (qsizetype i = std::max<qsizetype>(0, inPeriod.size() - 120); i < inPeriod.size(); ++i)
                trend.append(PowerMeterPoint{inPeriod[i].day, current.start.value - inPeriod[i].value});
            snapshot.meterTrend = trend;
        }
    }

    QList<const EnergyRow*> past;
    for (const EnergyRow& row : inputs.rows) {
        // A row's date is its day's Brussels midnight.
        if (Dates::startOfDay(row.date) <= now)
            past.append(&row);
    }
    QList<PowerDay> history;
    // The rows are not sorted here, so they must arrive oldest first: of 40 past rows, indexes 9
    // to 39 are kept.
    for (qsizetype i = std::max<qsizetype>(0, past.size() - 31); i < past.size(); ++i) {
        const EnergyRow& row = *past[i];
        history.append(PowerDay{Dates::key(row.date), row.house, row.studio, row.wallbox, row.complete()});
    }
    snapshot.history = history;
    return snapshot;
}

} // namespace SnapshotBuilder
