#pragma once

class QAbstractAxis;
class QChart;
class QChartView;

// What every chart of the pages shares: drawn on its card, the card being
// the background.
namespace ChartSurface {

// No frame or background of its own (exports paint their own white),
// antialiased, margins of 4, numbers and dates in German.
void prepare(QChartView* view);

// x below and y on the left, each attached to every series of the chart.
void attachAxes(QChart* chart, QAbstractAxis* x, QAbstractAxis* y);

} // namespace ChartSurface
