/*
 * Derives hints from meter readings and PV rows without changing either. findings lets three
 * checks append to one list and sorts it at the end; csv turns such a list into text. The meter
 * check slides along the intervals and measures each daily average against the median and spread
 * of those before it. The PV check runs once per plant and needs rows ordered by date, so findings
 * sorts a copy first.
 */
#include "QualityCheck.h"

#include "core/Dates.h"
#include "core/NumberText.h"
#include "meter/MeterMath.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace {

const QString meter = QStringLiteral("Zähler");
// Six standard deviations, the MAD scaled by 1.4826.
constexpr double madFactor = 8.8956;
// Counted in intervals, not days: an interval of several days takes one place.
constexpr int historyLength = 30;
constexpr int testedAfter = 10;

// Takes a copy because it sorts. The list must not be empty, or the index below would be out of
// range. For 1, 3, 5, 9 it gives (3 + 5) / 2 = 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The limit beyond which an average is unusual, and the history's median.
std::pair<double, double> limitAndMedian(const std::deque<double>& history, double minimum)
{
    const double centre = median({history.begin(), history.end()});
    std::vector<double> spread;
    spread.reserve(history.size());
    for (double value : history)
        spread.push_back(std::fabs(value - centre));
    // With five averages of 8 and five of 12 the median is 10 and each deviation is 2, so the
    // limit is about 17.8, or the minimum if that is larger. The minimum also keeps a perfectly
    // even history, with a spread of 0, from making the slightest change unusual.
    return {std::max(minimum, median(std::move(spread)) * madFactor), centre};
}

void meterFindings(const QList<MeterReading>& readings, double minimum, QList<QualityFinding>& found)
{
    // Averages of the previous intervals of the current meter, oldest first.
    std::deque<double> history;
    for (const MeterInterval& interval : MeterMath::intervals(readings)) {
        // Averages from before a meter change are no yardstick for the new meter, so testing
        // pauses until ten new ones have gathered.
        if (interval.reading.newMeter)
            history.clear();
        const std::optional<double> delta = interval.delta();
        const std::optional<int> days = interval.days();
        // Past this point there is a difference and at least one day, which the division below
        // needs.
        if (!delta || !days || *days < 1)
            continue;
        const QString& day = interval.reading.day;
        if (*days > 1) {
            found.append(
                {day, meter, QStringLiteral("Ableselücke"),
                 QStringLiteral("Zwischen %1 und %2 liegen %3 Tage. Die Differenz gehört zum gesamten "
                                "Intervall.")
                     .arg(interval.previous->day, day)
                     .arg(*days)});
        }
        // The difference is spread evenly over the interval: 45 kWh in 3 days enters the history
        // once, as 15.
        const double average = *delta / double(*days);
        // The test runs before the average joins the history, so that no value is measured against
        // itself.
        if (history.size() >= size_t(testedAfter)) {
            const auto [limit, centre] = limitAndMedian(history, minimum);
            if (std::fabs(average - centre) > limit) {
                found.append({day, meter, QStringLiteral("Ungewöhnlicher Netzsaldo"),
                              QStringLiteral("Ø %1 kWh/Tag; vorheriger Median %2. Abweichung größer als %3 "
                                             "kWh/Tag. Ablesung, Wetter und größere Verbraucher prüfen; "
                                             "Einspeisung darf negativ sein.")
                                  .arg(NumberText::fixed(average, 1), NumberText::fixed(centre, 1),
                                       NumberText::fixed(limit, 1))});
            }
        }
        // Unusual averages are kept too. A single one hardly moves the median, while a lasting
        // change gradually becomes the new normal.
        history.push_back(average);
        if (history.size() > size_t(historyLength))
            history.pop_front();
    }
}

void overdueFinding(const QList<MeterReading>& readings, const QDateTime& today, QList<QualityFinding>& found)
{
    if (readings.isEmpty())
        return;
    // The readings may come in any order, so the latest is searched for; this relies on day keys
    // that sort as text in date order.
    const auto latest =
        std::max_element(readings.cbegin(), readings.cend(),
                         [](const MeterReading& a, const MeterReading& b) { return a.day < b.day; });
    // Whole Brussels calendar days: a change of daylight-saving time counts no hour.
    const qint64 days = latest->date().daysTo(Dates::day(today));
    // A reading from today or yesterday is recent enough, and one dated in the future gives a
    // negative number and no hint.
    if (days < 2)
        return;
    found.append(
        {Dates::key(today), meter, QStringLiteral("Ablesung nachtragen"),
         QStringLiteral("Die letzte Ablesung stammt vom %1 (vor %2 Tagen).").arg(latest->day).arg(days)});
}

// The member pointer selects the plant's column, so one function serves both plants.
void pvGaps(const QList<EnergyRow>& sorted, const QString& plant, std::optional<double> EnergyRow::*value,
            QList<QualityFinding>& found)
{
    const auto known = [value](const EnergyRow& row) { return (row.*value).has_value(); };
    const auto first = std::find_if(sorted.cbegin(), sorted.cend(), known);
    if (first == sorted.cend())
        return;
    // base() points just past the last row with a value. The range thus starts and ends with a
    // known value: every run inside it is closed by a later row, and empty days before the first
    // or after the last value are not reported.
    const auto last = std::find_if(sorted.crbegin(), sorted.crend(), known).base();
    QStringList missing;
    for (auto row = first; row != last; ++row) {
        if (!known(*row)) {
            missing.append(Dates::key(row->date));
            continue;
        }
        if (missing.isEmpty())
            continue;
        found.append(
            {missing.first(), plant, QStringLiteral("Fehlende PV-Tageswerte"),
             QStringLiteral("%1 bis %2: %3 Tage ohne Messwert innerhalb der bekannten Quellenabdeckung. "
                            "Nicht als 0 kWh gewertet.")
                 .arg(missing.first(), missing.last())
                 .arg(missing.size())});
        missing.clear();
    }
}

QString quoted(QString field)
{
    // Doubled quotes keep a field intact whatever it contains: a"b becomes "a""b", and semicolons
    // inside the quotes do not split it.
    return QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

namespace QualityCheck {

QList<QualityFinding> findings(const QList<EnergyRow>& rows, const QList<MeterReading>& readings,
                               double minimumDeviation, const QDateTime& today)
{
    const double minimum = std::isfinite(minimumDeviation) ? std::max(minimumDeviation, 5.0) : 30.0;
    QList<QualityFinding> found;
    meterFindings(readings, minimum, found);
    overdueFinding(readings, today, found);

    QList<EnergyRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EnergyRow& a, const EnergyRow& b) { return a.date < b.date; });
    pvGaps(sorted, QStringLiteral("PV Haus"), &EnergyRow::house, found);
    pvGaps(sorted, QStringLiteral("PV Atelier"), &EnergyRow::studio, found);

    // Descending by day key, ascending by id, so the order does not depend on which check ran
    // first.
    std::stable_sort(found.begin(), found.end(), [](const QualityFinding& a, const QualityFinding& b) {
        if (a.day != b.day)
            return a.day > b.day;
        return a.id() < b.id();
    });
    return found;
}

QString csv(const QList<QualityFinding>& findings)
{
    QStringList lines{QStringLiteral("Datum;Quelle;Hinweis;Begründung")};
    for (const QualityFinding& finding : findings) {
        lines.append(QStringList{quoted(finding.day), quoted(finding.source), quoted(finding.title),
                                 quoted(finding.detail)}
                         .join(QLatin1Char(';')));
    }
    // With no findings the header keeps its line feed.
    return findings.isEmpty() ? lines.first() + QLatin1Char('\n') : lines.join(QLatin1Char('\n'));
}

} // namespace QualityCheck
