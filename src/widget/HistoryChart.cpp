/*
 * Cuts the history down to the days a widget shows and turns them into two plotted series and
 * German captions. The functions after shown() expect its result, so that chart and text cover the
 * same days. Both plots go through one template and differ in series names and value readers. A
 * missing value leaves a gap in the chart, while the captions differ: plantDetail keeps a sum
 * without any value as none, solarDetail counts it as zero.
 */
#include "HistoryChart.h"

#include "WidgetDates.h"
#include "WidgetNumbers.h"

#include <algorithm>

namespace HistoryChart {

namespace {

// first and second each read one optional value from a day; both points of a day share its date.
template <typename First, typename Second>
QList<DayPoint> points(const QList<PowerDay>& shown, const QString& firstName, First first,
                       const QString& secondName, Second second)
{
    QList<DayPoint> result;
    for (const PowerDay& day : shown) {
        const std::optional<QDateTime> date = WidgetDates::date(day.day);
        if (!date)
            continue;
        // Tests presence, not size: a stored 0 is plotted as 0, and only a missing value leaves
        // the gap.
        if (const std::optional<double> value = first(day))
            result.append(DayPoint{*date, firstName, *value});
        if (const std::optional<double> value = second(day))
            result.append(DayPoint{*date, secondName, *value});
    }
    return result;
}

} // namespace

int days(WidgetFamily family)
{
    return family == WidgetFamily::large ? 30 : 14;
}

int markStride(int days)
{
    return days <= 14 ? 3 : 7;
}

QList<PowerDay> shown(const QList<PowerDay>& history, WidgetFamily family)
{
    // With 20 stored days and a limit of 14, the start is 6 and days 6 to 19 remain. With 10 days
    // the difference is -4, raised to 0, so all 10 are kept.
    return history.mid(std::max<qsizetype>(0, history.size() - days(family)));
}

QList<DayPoint> plantPoints(const QList<PowerDay>& shown)
{
    return points(
        shown, house, [](const PowerDay& d) { return d.house; }, studio,
        [](const PowerDay& d) { return d.studio; });
}

QList<DayPoint> solarPoints(const QList<PowerDay>& shown)
{
    return points(
        shown, generation, [](const PowerDay& d) { return d.generation(); }, wallbox,
        [](const PowerDay& d) { return d.wallbox; });
}

QString plantTitle(const QList<PowerDay>& shown)
{
    return QStringLiteral("PV %1 Tage").arg(shown.size());
}

QString plantDetail(const QList<PowerDay>& shown)
{
    // Stays none until a day has a generation value, so days without data give "—" instead of "0,0
    // kWh".
    std::optional<double> sum;
    bool provisional = false;
    for (const PowerDay& day : shown) {
        if (const std::optional<double> generation = day.generation())
            sum = sum.value_or(0) + *generation;
        provisional = provisional || !day.complete;
    }
    return QStringLiteral("Summe ") + kwh(sum) + (provisional ? QStringLiteral(" *") : QString());
}

QString plantFooter(const QList<PowerDay>& shown)
{
    if (shown.isEmpty())
        return QString();
    // The last in stored order; nothing here sorts by date.
    const PowerDay& last = shown.last();
    return QStringLiteral("Letzter Tag ") + WidgetDates::shortDay(last.day) + QStringLiteral(": Haus ") +
           kwh(last.house) + QStringLiteral(" · Atelier ") + kwh(last.studio) +
           (last.complete ? QString() : QStringLiteral(" · vorläufig"));
}

QString solarDetail(const QList<PowerDay>& shown)
{
    double generation = 0;
    double charging = 0;
    for (const PowerDay& day : shown) {
        generation += day.generation().value_or(0);
        charging += day.wallbox.value_or(0);
    }
    return QStringLiteral("PV ") + kwh(generation) + QStringLiteral(" · Laden ") + kwh(charging);
}

} // namespace HistoryChart
