#pragma once

#include <QList>
#include <QString>

class QAbstractAxis;
class QAreaSeries;
class QChart;
class QChartView;
class QColor;
class QLineSeries;
class QPen;

// What every chart of the pages shares: drawn on its card, the card being
// the background.
namespace ChartSurface {

// No frame or background of its own (exports paint their own white),
// antialiased, margins of 4, numbers and dates in German.
void prepare(QChartView* view);

// Removes and deletes every series and axis, so the chart can be drawn anew.
void clear(QChart* chart);

// x below and y on the left, each attached to every series of the chart;
// a category axis's labels kept whole.
void attachAxes(QChart* chart, QAbstractAxis* x, QAbstractAxis* y);

// Qt Charts cuts a category label wider than the room the plot gives it
// short, and centres a label on its mark with no margin for it, so the
// label of a mark at the plot's edge runs past the chart. Keeps the x
// axis's category labels whole and inside the chart, now and whenever the
// plot area moves: a date axis (DayAxis) takes the marks that fit, labels
// shrink down to 80 % and then stand upright, and the right margin widens
// until the last label lies inside (one past the left edge Qt Charts hides
// itself). attachAxes does this for a category axis; call again after the
// axes are replaced otherwise.
void keepCategoryLabelsWhole(QChart* chart);

// Qt Charts cuts a vertical axis title longer than the plot is high short
// with an ellipsis. Keeps the y axis's title whole, now and whenever the plot
// area moves: in smaller type, down to 70 %, then on two lines broken at the
// blank nearest its middle. Call again after the axes are replaced.
void keepValueTitleWhole(QChart* chart);

struct Bar
{
    double from = 0;
    double to = 0;
    double value = 0;
    // Where the bar stands: on another bar of a stack, or on zero.
    double base = 0;
};

// Bars as one area of rectangles standing on their bases (zero unless
// stacked), so that a week of minutes stays one series (a bar series a
// value would not). Filled in color without an edge; not yet added to a
// chart. bars in x order.
QAreaSeries* bars(const QList<Bar>& bars, const QColor& color);

struct Vertex
{
    double x = 0;
    double y = 0;
    int segment = 0;
};

// One line a segment, so that a line stops where its data do: added to the
// chart in segment order, each drawn with pen and named namePrefix plus
// its segment's number.
QList<QLineSeries*> addSegmentedLines(QChart* chart, const QList<Vertex>& vertices, const QPen& pen,
                                      const QString& namePrefix);

} // namespace ChartSurface
