/*
 * Turns the numbers a chart draws into German sentences for assistive technology.
 * EnergyChartAccessibility::makeChartDescriptor first sorts each point into drawn, missing or not
 * finite and derives the axis ranges. ChartDescription::text then joins title, summary, axes and
 * series into one string, formatting dates and values through the shared locale.
 */
#include "ChartDescription.h"

#include "core/Dates.h"

#include <algorithm>
#include <cmath>

namespace {

// Formats with the full number of digits, then strips what carries nothing: 12.5 with 3 digits
// goes from "12,500" to "12,5", and 100 from "100,000" to "100".
QString germanNumber(double value, int maxFractionDigits)
{
    QString text = Dates::locale().toString(value, 'f', maxFractionDigits);
    const QChar comma = Dates::locale().decimalPoint().at(0);
    // Zeros are cut only behind a decimal comma; without this check 100 formatted with no fraction
    // digits would shrink to "1".
    if (text.contains(comma)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(comma))
            text.chop(1);
    }
    // A tiny negative such as -0.0001 rounds to "-0,000" and is stripped to "-0", which would be
    // read out as a negative zero.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace

QString ChartDescription::describeDate(double secondsSince1970)
{
    // Rounds to whole milliseconds, since the seconds come as a double and truncation could slip
    // an instant just before midnight into the previous day.
    const QDateTime instant =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970 * 1000)), Dates::timeZone());
    return Dates::locale().toString(instant.date(), QStringLiteral("d. MMMM yyyy"));
}

QString ChartDescription::describeValue(double value) const
{
    return germanNumber(value, 3) + QLatin1Char(' ') + unit;
}

QString ChartDescription::text() const
{
    QStringList parts;
    parts << title + QLatin1Char('.') << summary;
    parts << QStringLiteral("%1 von %2 bis %3.")
                 .arg(xAxis.title, describeDate(xAxis.lower), describeDate(xAxis.upper));
    parts << QStringLiteral("%1 von %2 bis %3.")
                 .arg(yAxis.title, describeValue(yAxis.lower), describeValue(yAxis.upper));
    for (const Series& entry : series) {
        // An empty series gets its own sentence, and it must leave here: minmax_element would
        // return the end iterator, which may not be dereferenced below.
        if (entry.points.isEmpty()) {
            parts << QStringLiteral("%1: keine Werte.").arg(entry.name);
            continue;
        }
        const auto [low, high] =
            std::minmax_element(entry.points.begin(), entry.points.end(),
                                [](const Point& a, const Point& b) { return a.y < b.y; });
        parts << QStringLiteral("%1: %2 Werte von %3 bis %4.")
                     .arg(entry.name)
                     .arg(entry.points.size())
                     .arg(describeValue(low->y), describeValue(high->y));
    }
    return parts.join(QLatin1Char(' '));
}

ChartDescription EnergyChartAccessibility::makeChartDescriptor() const
{
    ChartDescription description;
    description.title = title;
    description.unit = unit;

    // The ranges stay empty until a first point arrives; value_or then compares that point with
    // itself, so no artificial start value enters the range.
    std::optional<double> firstDate, lastDate, lowest, highest;
    int missing = 0;
    for (const Series& entry : series) {
        ChartDescription::Series described{entry.name, {}};
        for (const Point& point : entry.points) {
            // The date counts before the value is looked at, so days without a value still widen
            // the date axis.
            const double x = double(point.date.toMSecsSinceEpoch()) / 1000.0;
            firstDate = std::min(firstDate.value_or(x), x);
            lastDate = std::max(lastDate.value_or(x), x);
            if (!point.value) {
                ++missing;
                continue;
            }
            // Not a number is neither drawn nor a missing value.
            if (!std::isfinite(*point.value))
                continue;
            lowest = std::min(lowest.value_or(*point.value), *point.value);
            highest = std::max(highest.value_or(*point.value), *point.value);
            described.points.append({x, *point.value});
        }
        // Appended even without points, so that text() can say the series has no values.
        description.series.append(described);
    }

    if (firstDate) {
        description.xAxis.lower = *firstDate;
        // At least one second wide, so a single date does not give an axis of zero length.
        description.xAxis.upper = std::max(*lastDate, *firstDate + 1);
    }
    if (lowest) {
        // The lower end is pulled down to 0 and the range is at least 1 high: values from 0.2 to
        // 0.4 give 0 to 1, values from 2 to 5 give 0 to 5.
        description.yAxis.lower = std::min(*lowest, 0.0);
        description.yAxis.upper = std::max(*highest, description.yAxis.lower + 1);
    }
    description.xAxis.title = QStringLiteral("Datum");
    description.yAxis.title = unit;
    description.summary =
        QStringLiteral("Erfasste Werte in %1. %2 fehlende Werte sind ausgelassen und bedeuten nicht null.")
            .arg(unit)
            .arg(missing);
    return description;
}
