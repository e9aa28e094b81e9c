/*
 * Merges the feeds' daily values into one gap-free list of day rows, groups such rows into longer
 * periods and writes either kind as text. rows() settles the date range over all readings first
 * and then walks it day by day, with one forward-only cursor per feed. Its list can go straight to
 * csv() or through aggregate() beforehand. An unknown value travels as an empty optional through
 * all steps, which keeps it distinct from a measured 0.
 */
#include "EnergyMath.h"

#include "core/Dates.h"
#include "core/NumberText.h"

#include <algorithm>

namespace {

// An absent value leaves the total as it is, so the total stays absent until the first present
// value: absent, then 2.5, then absent again gives 2.5.
void add(std::optional<double>& total, std::optional<double> value)
{
    if (value)
        total = total ? *total + *value : *value;
}

// Invalid days are ignored, so the empty QDate that firstDay() returns for a feed without days
// cannot move the bound.
void keepEarliest(std::optional<QDate>& earliest, QDate day)
{
    if (day.isValid() && (!earliest || day < *earliest))
        earliest = day;
}

void keepLatest(std::optional<QDate>& latest, QDate day)
{
    if (day.isValid() && (!latest || day > *latest))
        latest = day;
}

// Walks one feed's days in step with the rows, so every lookup is amortised O(1).
class DayCursor
{
public:
    // The cursor keeps iterators into the reading's map, so the reading must outlive it unchanged.
    // For a null reading both iterators stay value-initialised and compare equal, which makes
    // valueOn() answer absent for every day.
    explicit DayCursor(const Reading* reading)
    {
        if (reading) {
            m_it = reading->daily.begin();
            m_end = reading->daily.end();
        }
    }

    // Days must be asked in ascending order.
    std::optional<double> valueOn(QDate day)
    {
        // The position only moves forward, so an earlier day asked after a later one is reported
        // absent even if the feed has it. A matching entry is not stepped over; asking for the
        // same day again gives the same value.
        while (m_it != m_end && m_it->first < day)
            ++m_it;
        if (m_it != m_end && m_it->first == day)
            return m_it->second;
        return std::nullopt;
    }

private:
    std::map<QDate, double>::const_iterator m_it{};
    std::map<QDate, double>::const_iterator m_end{};
};

// The maps are ordered (an invalid date, which no parser yields, sorts first).
QDate firstDay(const Reading& reading)
{
    const auto it = std::find_if(reading.daily.begin(), reading.daily.end(),
                                 [](const auto& entry) { return entry.first.isValid(); });
    return it == reading.daily.end() ? QDate() : it->first;
}

// If the only key is an invalid date, that date is returned and keepLatest() drops it.
QDate lastDay(const Reading& reading)
{
    return reading.daily.empty() ? QDate() : reading.daily.rbegin()->first;
}

// The pointer leads into the map itself and holds only while the readings live unchanged.
const Reading* find(const EnergyMath::Readings& readings, Source source)
{
    const auto it = readings.find(source);
    return it == readings.end() ? nullptr : &it->second;
}

QString field(std::optional<double> value)
{
    return value ? NumberText::fixed(*value, 3) : QString();
}

} // namespace

namespace EnergyMath {

QList<EnergyRow> rows(const Readings& readings)
{
    std::optional<QDate> first;
    std::optional<QDate> last;
    for (const auto& [source, reading] : readings) {
        keepEarliest(first, firstDay(reading));
        keepLatest(last, lastDay(reading));
        // A coverage end can move either bound. A feed without any days but covered until 5 March
        // still yields a row for 5 March.
        if (reading.coverageEnd) {
            keepEarliest(first, *reading.coverageEnd);
            keepLatest(last, *reading.coverageEnd);
        }
    }
    // Both bounds are set together, because a reading with a valid first day also has a valid last
    // day. Testing first therefore covers last, which is dereferenced below.
    if (!first)
        return {};

    // The retired wallbox and the car-charger history; the charger snapshot
    // is no wallbox feed. The covered span starts with the first charging day
    // and ends with the last day either feed covers.
    const Reading* wallboxFeeds[] = {find(readings, Source::pulsar), find(readings, Source::teslaHistory)};
    std::optional<QDate> wallboxStart;
    std::optional<QDate> wallboxEnd;
    for (const Reading* reading : wallboxFeeds) {
        if (!reading)
            continue;
        keepEarliest(wallboxStart, firstDay(*reading));
        keepLatest(wallboxEnd, lastDay(*reading));
        // A coverage end extends only the end of the span. Without a charging day there is no
        // start, and the wallbox value stays absent on all rows.
        if (reading->coverageEnd)
            keepLatest(wallboxEnd, *reading->coverageEnd);
    }

    DayCursor house(find(readings, Source::house));
    DayCursor studio(find(readings, Source::studio));
    DayCursor wallboxes[] = {DayCursor(wallboxFeeds[0]), DayCursor(wallboxFeeds[1])};

    QList<EnergyRow> result;
    // daysTo() does not count the starting day: from 1 to 3 March it gives 2, but three rows are
    // needed.
    result.reserve(first->daysTo(*last) + 1);
    // QDate steps whole calendar days, so 23- and 25-hour days are one row each.
    for (QDate day = *first; day <= *last; day = day.addDays(1)) {
        EnergyRow row;
        row.date = day;
        row.house = house.valueOn(day);
        row.studio = studio.valueOn(day);
        // An empty start ends the test before wallboxEnd is read; once the start is set, the same
        // feed has set the end too. With charging on 3 and 7 March and coverage until 10 March, 4
        // to 6 and 8 to 10 March get 0, while 2 and 11 March stay absent.
        const bool covered = wallboxStart && day >= *wallboxStart && day <= *wallboxEnd;
        double charged = 0;
        for (DayCursor& cursor : wallboxes)
            charged += cursor.valueOn(day).value_or(0);
        if (covered)
            row.wallbox = charged;
        row.days = 1;
        // The counters test for presence, not size, so a day with a measured 0 kWh counts as
        // known.
        row.houseDays = row.house ? 1 : 0;
        row.studioDays = row.studio ? 1 : 0;
        result.append(row);
    }
    return result;
}

QList<EnergyRow> aggregate(const QList<EnergyRow>& rows, Resolution resolution)
{
    if (resolution == Resolution::day)
        return rows;

    // The map orders the periods by their start, so the result is sorted even when the rows are
    // not.
    std::map<QDate, EnergyRow> periods;
    auto current = periods.end();
    for (const EnergyRow& row : rows) {
        const QDate start = resolution.start(row.date);
        // Rows usually come sorted: most rows fall into the period just seen.
        if (current == periods.end() || current->first != start) {
            // try_emplace() returns the existing period when unsorted rows come back to it, so a
            // period is never split into two rows.
            current = periods.try_emplace(start).first;
            current->second.date = start;
        }
        EnergyRow& period = current->second;
        add(period.house, row.house);
        add(period.studio, row.studio);
        add(period.wallbox, row.wallbox);
        // Adding the row's own counters instead of 1 keeps them right for rows that already span
        // several days. A month of 31 days with 30 house values ends at days 31 and houseDays 30,
        // so complete() is false.
        period.days += row.days;
        period.houseDays += row.houseDays;
        period.studioDays += row.studioDays;
    }

    QList<EnergyRow> result;
    result.reserve(qsizetype(periods.size()));
    for (const auto& [start, period] : periods)
        result.append(period);
    return result;
}

std::optional<double> sum(const QList<std::optional<double>>& values)
{
    std::optional<double> total;
    for (const auto& value : values)
        add(total, value);
    return total;
}

QString csv(const QList<EnergyRow>& rows, std::optional<Resolution> resolution)
{
    QString text = QStringLiteral("Datum;PV Haus (kWh);PV Atelier (kWh);Gesamterzeugung bekannt (kWh);"
                                  "Wallbox Alt + Tesla erfasst (kWh);Rechnerischer Rest PV minus Wallbox "
                                  "(kWh);PV Datenstatus");
    if (resolution)
        text += QStringLiteral(";Zeitraum");
    // The header's line break is written even without rows; the loop puts further breaks only
    // between rows.
    text += QLatin1Char('\n');
    text.reserve(text.size() + rows.size() * 80);

    const QChar separator = QLatin1Char(';');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const EnergyRow& row = rows[i];
        if (i > 0)
            text += QLatin1Char('\n');
        text += Dates::key(row.date);
        // The order must match the header's columns. The separator is written for absent values
        // too, so later columns never shift.
        for (const auto value : {row.house, row.studio, row.generation(), row.wallbox, row.balance()})
            text += separator + field(value);
        text += separator;
        // Only the two plants decide the status; an absent wallbox value does not make a row
        // partial.
        text += row.complete() ? QStringLiteral("vollständig") : QStringLiteral("Teilwert");
        if (resolution)
            text += separator + resolution->label(row.date);
    }
    return text;
}

} // namespace EnergyMath
