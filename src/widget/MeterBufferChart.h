#pragma once

#include "WidgetKind.h"
#include "services/snapshot/PowerSnapshot.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The buffer at each reading of the current period, as the meter-buffer
// widget draws it.
namespace MeterBufferChart {

struct Point
{
    QDateTime day;
    double bufferKWh = 0;

    bool operator==(const Point&) const = default;
};

// Points whose day parses, in stored order.
QList<Point> points(const QList<PowerMeterPoint>& trend);
// About 2 x marks in the small size, 4 otherwise.
int desiredMarks(WidgetFamily family);
// "Seit 1. März · 12 Ablesungen · letzte 10. März": every point counts,
// also those left out of the chart.
QString footer(const PowerSnapshot& snapshot);

} // namespace MeterBufferChart
