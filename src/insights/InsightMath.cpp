/*
 * Computes the house balance between two meter readings, picks the measuring points that count in
 * device totals, and prices a meter delta. The functions work from their arguments alone and
 * report a refused result through empty optionals, or through 0 for the month count. cost() gets
 * its share of the base fee from monthsFraction(), while selected() counts members under the key
 * from consumerGroup(). Months are cut at the local midnights Dates supplies, so their lengths
 * follow clock changes.
 */
#include "InsightMath.h"

#include "core/Dates.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace InsightMath {

HouseBalance house(const MeterReading& start, const MeterReading& end, const QList<EnergyRow>& rows,
                   const QList<MeterReading>& readings, const std::optional<QString>& studioCommissioned)
{
    if (start.day >= end.day)
        return {};
    for (const MeterReading& reading : readings) {
        // A new meter on the start day itself leaves the delta meaningful.
        if (reading.newMeter && reading.day > start.day && reading.day <= end.day)
            return {};
    }
    const QDate first = start.date();
    const QDate last = end.date();
    // Readings always carry valid days; without them there is no day to step.
    if (!first.isValid() || !last.isValid())
        return {};

    // Only the balance days, by date: pages recompute this on every change
    // over years of rows.
    QHash<QDate, const EnergyRow*> rowByDay;
    for (const EnergyRow& row : rows) {
        if (row.date < first || row.date >= last)
            continue;
        if (!rowByDay.contains(row.date)) // the first row of a day counts
            rowByDay.insert(row.date, &row);
    }

    double sum = 0;
    int missing = 0;
    // Readings on 1 and 4 March balance 1, 2 and 3 March; the end day belongs to the next balance.
    for (QDate day = first; day < last; day = day.addDays(1)) {
        const EnergyRow* row = rowByDay.value(day);
        if (!row || !row->house) {
            ++missing;
        } else if (row->studio) {
            sum += *row->house + *row->studio;
        } else if (studioCommissioned && Dates::key(day) < *studioCommissioned) {
            sum += *row->house;
        } else {
            ++missing;
        }
    }
    // One missing day voids both energies, since a partial sum would understate them; the count
    // still reaches the caller.
    if (missing > 0)
        return {std::nullopt, std::nullopt, missing};
    // With 30 kWh generated and a meter falling from 1000 to 980, consumption is 10 kWh.
    return {sum, sum + end.value - start.value, 0};
}

QString consumerGroup(const DeviceProfile& profile)
{
    const QString key = profile.consumer.trimmed();
    return key.isEmpty() ? profile.id : key;
}

QList<DeviceProfile> selected(const QList<DeviceProfile>& profiles)
{
    // Counting needs its own pass, because a later profile can disqualify an earlier one. Retired
    // and secondary points are left out, so they do not block the main one.
    QHash<QString, int> members;
    for (const DeviceProfile& profile : profiles) {
        if (profile.primary && !profile.retired)
            ++members[consumerGroup(profile)];
    }
    QList<DeviceProfile> result;
    for (const DeviceProfile& profile : profiles) {
        if (profile.primary && !profile.retired && members.value(consumerGroup(profile)) == 1)
            result.append(profile);
    }
    return result;
}

std::optional<double> cost(double delta, const QDateTime& start, const QDateTime& end, const CostPlan& plan)
{
    const auto usable = [](double value) { return std::isfinite(value) && value >= 0; };
    if (!plan.enabled || !(end > start) || !std::isfinite(delta) || !usable(plan.price) ||
        !usable(plan.feedPrice) || !usable(plan.monthlyBase))
        return std::nullopt;
    return std::max(delta, 0.0) * plan.price - std::max(-delta, 0.0) * plan.feedPrice +
           plan.monthlyBase * monthsFraction(start, end);
}

double monthsFraction(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    double sum = 0;
    qint64 cursor = from.toMSecsSinceEpoch();
    const qint64 stop = to.toMSecsSinceEpoch();
    // From 16 April to 16 May this adds 15/30 and 15/31, about 0.984. The cursor lands on each
    // month's end, so the next turn starts a new month.
    while (cursor < stop) {
        const QDate day = Dates::day(QDateTime::fromMSecsSinceEpoch(cursor, Qt::UTC));
        const QDate first(day.year(), day.month(), 1);
        const qint64 monthStart = Dates::startOfDay(first).toMSecsSinceEpoch();
        const qint64 monthEnd = Dates::startOfDay(first.addMonths(1)).toMSecsSinceEpoch();
        // Beyond the calendar's range there is no month to count in.
        if (monthEnd <= cursor || monthStart > cursor)
            break;
        const qint64 segmentEnd = std::min(monthEnd, stop);
        sum += double(segmentEnd - cursor) / double(monthEnd - monthStart);
        cursor = segmentEnd;
    }
    return sum;
}

} // namespace InsightMath
