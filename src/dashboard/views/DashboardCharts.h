#pragma once

#include <QColor>
#include <QDateTime>
#include <QPen>
#include <QString>

class QAbstractSeries;
class QChart;
class QChartView;
class QWidget;

// What the dashboard's charts share: their look, their day labels on the
// Brussels calendar.
namespace DashboardCharts {

// A chart view built with its own chart, transparent over its card.
QChartView* makeView(QWidget* parent);
// Keeps a series out of the legend.
void hideFromLegend(QChart* chart, QAbstractSeries* series);

// Butt cap, miter join, miter limit 10, no dash.
QPen linePen(const QColor& color, double width);

// "5. März", "16. Dez.": day of month and abbreviated month, in Brussels.
QString dayLabel(const QDateTime& instant);

} // namespace DashboardCharts
