#pragma once

#include <QString>
#include <Qt>

class QAbstractAxis;
class QChart;
class QChartView;
class QLabel;
class QValueAxis;
class QWidget;

// The pieces the chart widgets share, over the kit's chart surface.
namespace WidgetChart {

// A chart view of the kit's surface that leaves clicks and drags to the window.
QChartView* view(QWidget* parent);
// kWh marks around low and high, on the trailing edge when attached.
QValueAxis* valueAxis(double low, double high);
// x below, y at yEdge; each attached to every series of the chart.
void attach(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, Qt::AlignmentFlag yEdge = Qt::AlignRight);
// The small print under a chart, at most lines lines (the rest is cut).
QLabel* footer(const QString& text, int lines, QWidget* parent);
// Milliseconds of a day's middle, where its bar and its points stand.
constexpr double halfDayMs = 12 * 3600 * 1000.0;

} // namespace WidgetChart
