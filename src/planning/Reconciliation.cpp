/*
 * Finds the two readings that bound a period, then totals wallbox rows and device days between
 * them into one result. The period is half-open: a row or device day dated on the end reading's
 * day is left out. Consumption comes from InsightMath::house, and remainder() later subtracts the
 * two totals gathered here from it.
 */
#include "Reconciliation.h"

#include "core/Dates.h"

#include <QHash>
#include <algorithm>

namespace {

// The first match in list order wins when a day has several readings. The pointer refers into the
// caller's list, so it holds only while that list is unchanged; null means no reading.
const MeterReading* firstOn(const QList<MeterReading>& readings, const QString& day)
{
    const auto found = std::find_if(readings.begin(), readings.end(),
                                    [&day](const MeterReading& reading) { return reading.day == day; });
    return found == readings.end() ? nullptr : &*found;
}

} // namespace

std::optional<double> Reconciliation::remainder() const
{
    if (!house.consumption)
        return std::nullopt;
    return *house.consumption - wallbox - devices;
}

std::optional<Reconciliation>
Reconciliation::between(const QString& from, const QString& to, const QList<MeterReading>& readings,
                        const QList<EnergyRow>& rows, const QList<DeviceProfile>& profiles,
                        const QList<DeviceDay>& days, const QSet<QString>& excluded,
                        const std::optional<QString>& studioCommissioned)
{
    const MeterReading* start = firstOn(readings, from);
    const MeterReading* end = firstOn(readings, to);
    // Days are compared as text. Equal days are refused too, so the period spans at least one day.
    if (!start || !end || !(start->day < end->day))
        return std::nullopt;

    Reconciliation result;
    result.start = *start;
    result.end = *end;
    result.house = InsightMath::house(*start, *end, rows, readings, studioCommissioned);
    // Readings of 1200 and then 1150 give -50, a net export.
    result.meterBalance = end->value - start->value;

    const QDate first = start->date();
    const QDate last = end->date(); // exclusive
    qint64 periodRows = 0;
    bool everyRowHasWallbox = true;
    for (const EnergyRow& row : rows) {
        if (row.date < first || row.date >= last)
            continue;
        ++periodRows;
        if (row.wallbox)
            result.wallbox += *row.wallbox;
        else
            everyRowHasWallbox = false;
    }
    const qint64 calendarDays = first.daysTo(last);
    // Rows are counted, not matched to dates, so this relies on one row per date. From the 1st to
    // the 4th, three rows are needed, each with a wallbox value.
    result.wallboxComplete = calendarDays == periodRows && everyRowHasWallbox;

    // Maps a profile id to its index in result.included, so each device day finds its entry
    // without a search. The index is taken before the append.
    QHash<QString, qsizetype> slot;
    for (const DeviceProfile& profile : InsightMath::selected(profiles)) {
        if (excluded.contains(profile.id))
            continue;
        slot.insert(profile.id, result.included.size());
        result.included.append({profile, 0, 0});
    }
    // The period's true length: 47 or 49 hours across a change of clock.
    const double periodSeconds = double(Dates::startOfDay(first).secsTo(Dates::startOfDay(last)));
    QList<double> covered(result.included.size(), 0.0);
    for (const DeviceDay& day : days) {
        if (day.day < from || day.day >= to)
            continue;
        // Days of devices that are excluded or not selected have no slot and stay out of the
        // total.
        const auto found = slot.constFind(day.device);
        if (found == slot.constEnd())
            continue;
        result.included[*found].kWh += day.kWh;
        covered[*found] += day.seconds;
        result.devices += day.kWh;
    }
    // For a 24-hour period, 43,200 measured seconds give 43200 / 86400 * 100 = 50 %.
    for (qsizetype index = 0; index < result.included.size(); ++index)
        result.included[index].coverage = periodSeconds > 0 ? covered[index] / periodSeconds * 100 : 0;
    return result;
}
