#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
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
    bool operator==(const Value&) const = default;
};

struct Series
{
    QString name;
    QColor color;
    QList<Value> values;
};

// Past this many values a series' symbols would only cover each other and
// its line: it is drawn without them.
constexpr qsizetype symbolLimit = 400;
// A chart is never much wider than this many slots of two pixels: longer
// spans draw a few days per slot, the chart's description keeps every value.
constexpr qsizetype maximumSlots = 500;

// The day's Brussels midnight in ms since 1970. GUI thread only.
double x(QDate day);
// Hands x() midnights worked out elsewhere, keyed by Julian day, so a
// chart prepared on another thread is placed without zone conversions.
void remember(const QHash<qint64, double>& midnights);
// The day's Brussels midnight, as x() places it.
QDateTime midnight(QDate day);
void hideFromLegend(QChart* chart, QAbstractSeries* series);

// How many days one slot of a span from first to last holds: 1 up to
// maximumSlots days, then as few as keep the slots within maximumSlots.
int daysPerSlot(QDate first, QDate last);

// The values a line draws when `days` days share a slot counted from
// `first`: in each slot and segment the lowest and the highest value, in
// day order, so peaks and dips stay where they are. values in day order
// within each segment; all of them when days is 1.
QList<Value> thinnedLine(const QList<Value>& values, QDate first, int days);

// One bar a slot: the value farthest from zero, standing for the slot's
// days. `day` is the slot's first day.
QList<Value> thinnedBars(const QList<Value>& values, QDate first, int days);

// Bars grouped per day or slot (exactly "Balken"), otherwise one line per
// segment, with a point symbol of `symbolArea` square points at every value
// while a series has at most symbolLimit values. Only the series' symbols
// or bars carry a legend entry.
void addMarks(QChart* chart, const QList<Series>& series, double symbolArea);

// The days of the x axis run from first to last with half a day either side.
void addAxes(QChart* chart, QDate first, QDate last, const QString& unit, double low, double high);

} // namespace DayChart
