#include "DayChart.h"

#include "core/Dates.h"
#include "platform/ChartSettings.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/TimeAxis.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <cmath>

namespace DayChart {

namespace {

constexpr double dayMs = 86400000.0;

} // namespace

double x(QDate day)
{
    return double(Dates::startOfDay(day).toMSecsSinceEpoch());
}

void hideFromLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

void addMarks(QChart* chart, const QList<Series>& series, double symbolArea)
{
    if (ChartSettings::drawsBars()) {
        const double group = ChartSettings::barWidth() * dayMs;
        const double each = series.isEmpty() ? group : group / double(series.size());
        for (qsizetype index = 0; index < series.size(); ++index) {
            QList<ChartSurface::Bar> bars;
            for (const Value& value : series[index].values) {
                const double from = x(value.day) - group / 2 + each * double(index);
                bars.append({from, from + each, value.value, 0});
            }
            QAreaSeries* area = ChartSurface::bars(bars, series[index].color);
            area->setName(series[index].name);
            chart->addSeries(area);
        }
        chart->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);
        return;
    }
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    for (const Series& entry : series) {
        QList<ChartSurface::Vertex> vertices;
        for (const Value& value : entry.values)
            vertices.append({x(value.day), value.value, value.segment});
        QPen pen(entry.color, ChartSettings::lineWidth());
        for (QLineSeries* line :
             ChartSurface::addSegmentedLines(chart, vertices, pen, entry.name + QLatin1Char('/')))
            hideFromLegend(chart, line);
        auto* symbols = new QScatterSeries;
        symbols->setName(entry.name);
        symbols->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        symbols->setMarkerSize(2 * std::sqrt(symbolArea / M_PI));
        symbols->setColor(entry.color);
        symbols->setBorderColor(entry.color);
        QList<QPointF> points;
        points.reserve(entry.values.size());
        for (const Value& value : entry.values)
            points.append({x(value.day), value.value});
        symbols->replace(points);
        chart->addSeries(symbols);
    }
}

void addAxes(QChart* chart, QDate first, QDate last, const QString& unit, double low, double high)
{
    const double from = x(first) - dayMs / 2;
    const double to = x(last) + dayMs / 2;
    const int span = int(first.daysTo(last)) + 1;
    const int stride = std::max(1, int(std::ceil(double(span) / 6)));
    auto* axis = TimeAxis::brusselsDays(from, to, stride);
    auto* values = new QValueAxis;
    values->setTitleText(unit);
    values->setRange(low, high > low ? high : low + 1);
    values->applyNiceNumbers();
    ChartSurface::attachAxes(chart, axis, values);
}

} // namespace DayChart
