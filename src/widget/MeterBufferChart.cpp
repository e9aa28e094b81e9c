/*
 * Turns the snapshot's meter readings into dated buffer points and a footer that stands even when
 * parts of the snapshot are absent.
 */
#include "MeterBufferChart.h"

#include "WidgetDates.h"

namespace MeterBufferChart {

QList<Point> points(const QList<PowerMeterPoint>& trend)
{
    QList<Point> result;
    for (const PowerMeterPoint& point : trend) {
        if (const std::optional<QDateTime> day = WidgetDates::date(point.day))
            result.append(Point{*day, point.bufferKWh});
    }
    return result;
}

int desiredMarks(WidgetFamily family)
{
    return family == WidgetFamily::small ? 2 : 4;
}

QString footer(const PowerSnapshot& snapshot)
{
    // A snapshot without a trend counts as 0 readings; together with a missing period start and
    // meter day this gives "Seit — · 0 Ablesungen · letzte —".
    const qsizetype count = snapshot.meterTrend ? snapshot.meterTrend->size() : 0;
    return QStringLiteral("Seit ") +
           (snapshot.periodStart ? WidgetDates::shortDay(*snapshot.periodStart) : QStringLiteral("—")) +
           QStringLiteral(" · %1 Ablesungen · letzte ").arg(count) +
           (snapshot.meterDay ? WidgetDates::shortDay(*snapshot.meterDay) : QStringLiteral("—"));
}

} // namespace MeterBufferChart
