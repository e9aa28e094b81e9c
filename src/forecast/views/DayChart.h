#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class QAbstractSeries;
class QChart;
class QChartView;

// What the forecast pages' day charts share: days as Brussels midnights on
// the x axis, the lines-or-bars rule of the chart settings, and a y axis in
// the unit. Series are drawn in the order given.
namespace DayChart {

struct Value
{
    QDate day;
    double value = 0;
    int segment = 0; // the line this value belongs to
};

struct Series
{
    QString name;
    QColor color;
    QList<Value> values;
};

double x(QDate day);
// The day's Brussels midnight, as x() places it.
QDateTime midnight(QDate day);
void hideFromLegend(QChart* chart, QAbstractSeries* series);

// Bars grouped per day (exactly "Balken"), otherwise one line per segment
// with a point symbol of `symbolArea` square points at every value. Only the
// series' symbols or bars carry a legend entry.
void addMarks(QChart* chart, const QList<Series>& series, double symbolArea);

// The days of the x axis run from first to last with half a day either side.
void addAxes(QChart* chart, QDate first, QDate last, const QString& unit, double low, double high);

} // namespace DayChart
