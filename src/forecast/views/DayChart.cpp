#include "DayChart.h"

#include "core/Dates.h"
#include "platform/ChartSettings.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/TimeAxis.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QHash>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimeZone>
#include <QValueAxis>
#include <cmath>

namespace DayChart {

namespace {

constexpr double dayMs = 86400000.0;

} // namespace

double x(QDate day)
{
    // A zone conversion per point would dominate ten thousand days; the
    // midnights are kept, GUI thread only.
    static QHash<qint64, double> midnights;
    const qint64 julian = day.toJulianDay();
    auto known = midnights.constFind(julian);
    if (known == midnights.constEnd())
        known = midnights.insert(julian, double(Dates::startOfDay(day).toMSecsSinceEpoch()));
    return *known;
}

QDateTime midnight(QDate day)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(x(day)), QTimeZone::utc());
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
        vertices.reserve(entry.values.size());
        for (const Value& value : entry.values)
            vertices.append({x(value.day), value.value, value.segment});
        // The lines draw their own point symbols: one item per line instead
        // of one per point, so ten thousand days stay quick to show.
        QPen pen(entry.color, ChartSettings::lineWidth());
        for (QLineSeries* line :
             ChartSurface::addSegmentedLines(chart, vertices, pen, entry.name + QLatin1Char('/'))) {
            line->setPointsVisible(true);
            line->setMarkerSize(2 * std::sqrt(symbolArea / M_PI));
            line->setColor(entry.color);
            hideFromLegend(chart, line);
        }
        // The legend entry of the series, with its symbol.
        auto* legend = new QScatterSeries;
        legend->setName(entry.name);
        legend->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        legend->setMarkerSize(2 * std::sqrt(symbolArea / M_PI));
        legend->setColor(entry.color);
        legend->setBorderColor(entry.color);
        chart->addSeries(legend);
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
