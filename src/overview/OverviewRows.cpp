/*
 * Selects daily rows by calendar period and sums them into buckets. bounds() turns the filter
 * values into a range, prepare() narrows the rows to it and aggregates what remains, and caption()
 * describes the narrowed rows. filterKey() has to cover each input that can change this result, so
 * a new filter value must be added there as well.
 */
#include "OverviewRows.h"

#include "core/Dates.h"
#include "core/NumberText.h"
#include "feeds/EnergyMath.h"

#include <algorithm>

namespace OverviewRows {

Bounds bounds(Period period, int year, int month, const QDateTime& start, const QDateTime& end)
{
    switch (period) {
    case Period::all:
        return {};
    case Period::year:
        // The year is added to the date before it becomes an instant, so leap years and clock
        // changes do not shift the bound.
        return {Dates::startOfDay(QDate(year, 1, 1)), Dates::startOfDay(QDate(year, 1, 1).addYears(1))};
    case Period::month:
        // The month has to be 1 to 12 to form a valid date; December runs up to 1 January of the
        // next year.
        return {Dates::startOfDay(QDate(year, month, 1)),
                Dates::startOfDay(QDate(year, month, 1).addMonths(1))};
    case Period::custom:
        // Both end days count in full: 3 March 15:00 to 5 March 09:00 becomes 3 March 00:00 up to
        // 6 March 00:00.
        return {Dates::startOfDay(Dates::day(start)), Dates::startOfDay(Dates::day(end).addDays(1))};
    }
    return {};
}

QString filterKey(qint64 revision, Period period, int year, int month, const QDateTime& start,
                  const QDateTime& end, Resolution resolution)
{
    const auto seconds = [](const QDateTime& instant) {
        return NumberText::plain(double(instant.toMSecsSinceEpoch()) / 1000.0);
    };
    return QStringList{QString::number(revision), period.rawValue(), QString::number(year),
                       QString::number(month),    seconds(start),    seconds(end),
                       resolution.rawValue()}
        .join(QLatin1Char('|'));
}

QList<int> years(const QList<EnergyRow>& rows, int selectedYear)
{
    // Starting with the selected year keeps the list from being empty when there are no rows.
    QList<int> result{selectedYear};
    for (const EnergyRow& row : rows)
        result.append(row.date.year());
    // unique() removes only neighbouring repeats, so the sort has to come first.
    std::sort(result.begin(), result.end(), std::greater<>());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

Prepared prepare(const QList<EnergyRow>& rows, const Bounds& bounds, Resolution resolution)
{
    Prepared prepared;
    if (!bounds.lower && !bounds.upper) {
        prepared.filtered = rows;
    } else {
        // Compare days, not instants per row: the bounds are Brussels midnights.
        const std::optional<QDate> first =
            bounds.lower ? std::optional(Dates::day(*bounds.lower)) : std::nullopt;
        const std::optional<QDate> afterLast =
            bounds.upper ? std::optional(Dates::day(*bounds.upper)) : std::nullopt;
        for (const EnergyRow& row : rows) {
            // For March the limits are 1 March and 1 April, so 31 March passes and 1 April does
            // not. A custom range whose start day lies after its end day lets no row through.
            if ((!first || row.date >= *first) && (!afterLast || row.date < *afterLast))
                prepared.filtered.append(row);
        }
    }
    prepared.buckets = EnergyMath::aggregate(prepared.filtered, resolution);
    return prepared;
}

QString caption(const QList<EnergyRow>& filtered)
{
    if (filtered.isEmpty())
        return QStringLiteral("Keine Daten im gewählten Zeitraum");
    const auto written = [](QDate day) {
        return Dates::locale().toString(day, QStringLiteral("d. MMM yyyy"));
    };
    // The dates come from the first and last row, so the rows have to be ascending; the count is
    // the number of rows.
    return QStringLiteral("%1 – %2 · %3 Kalendertage")
        .arg(written(filtered.first().date), written(filtered.last().date))
        .arg(filtered.size());
}

Resolution resolutionFor(Period period)
{
    return period == Period::all || period == Period::year ? Resolution::month : Resolution::day;
}

} // namespace OverviewRows
