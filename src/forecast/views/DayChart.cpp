/*
 * Draws series of daily values as bars or lines and adds matching axes. addMarks() takes one day
 * range over all series, derives how many days share a slot, thins each series accordingly and
 * hands the marks to ChartSurface. Marks and axes get their positions from x(), which is what
 * keeps them aligned; it reads a table of midnights that remember() can fill in advance. The
 * thinning functions expect values in ascending day order.
 */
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
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <optional>

namespace DayChart {

namespace {

constexpr double dayMs = 86400000.0;

// Slots are counted from the first day by integer division: with 7 days a slot, offsets 0 to 6
// give slot 0 and 13 gives slot 1. The first day must not lie after the given day, as division
// rounds toward zero.
qint64 slotOf(QDate first, QDate day, int days)
{
    return first.daysTo(day) / days;
}

// A zone conversion per point would dominate ten thousand days; the
// midnights are kept, GUI thread only.
QHash<qint64, double>& knownMidnights()
{
    static QHash<qint64, double> midnights;
    return midnights;
}

} // namespace

// Milliseconds since the epoch at the start of the day, computed once per day and then looked up
// by Julian day number.
double x(QDate day)
{
    QHash<qint64, double>& midnights = knownMidnights();
    const qint64 julian = day.toJulianDay();
    auto known = midnights.constFind(julian);
    if (known == midnights.constEnd())
        known = midnights.insert(julian, double(Dates::startOfDay(day).toMSecsSinceEpoch()));
    return *known;
}

// Takes midnights computed elsewhere; keys must be Julian days and values the milliseconds x()
// would compute, because x() returns them unchecked. An empty table adopts the whole hash instead
// of copying entry by entry.
void remember(const QHash<qint64, double>& midnights)
{
    QHash<qint64, double>& known = knownMidnights();
    if (known.isEmpty()) {
        known = midnights;
        return;
    }
    for (auto entry = midnights.cbegin(); entry != midnights.cend(); ++entry)
        known.insert(entry.key(), entry.value());
}

// Carries the instant, not the calendar day: read as a UTC date it can fall on the day before.
QDateTime midnight(QDate day)
{
    // A time spec, not a zone object: no allocation per point.
    return QDateTime::fromMSecsSinceEpoch(qint64(x(day)), Qt::UTC);
}

// The series must already belong to the chart, since the legend has no marker for it before that.
void hideFromLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

// Both end days count, and the division rounds up so the limit holds: a span one day over
// maximumSlots already gives 2 days a slot.
int daysPerSlot(QDate first, QDate last)
{
    const qint64 span = first.daysTo(last) + 1;
    if (span <= maximumSlots)
        return 1;
    return int((span + maximumSlots - 1) / maximumSlots);
}

// Keeps the lowest and highest value of each slot, so peaks survive where averaging would flatten
// them. They are emitted in day order: values 4, 9, 2 in one slot become 9, then 2. A slot with
// one value, or only equal ones, yields a single point.
QList<Value> thinnedLine(const QList<Value>& values, QDate first, int days)
{
    if (days <= 1)
        return values;
    QList<Value> result;
    result.reserve(std::min<qsizetype>(values.size(), 2 * maximumSlots + 2));
    int drawnSegment = 0;
    qint64 slot = -1;
    // A negative index means nothing is collected yet, which makes the first flush, and the last
    // one on empty input, do nothing.
    qsizetype low = -1, high = -1;
    const auto flush = [&] {
        if (low < 0)
            return;
        result.append({values[std::min(low, high)].day, values[std::min(low, high)].value, drawnSegment});
        if (low != high)
            result.append({values[std::max(low, high)].day, values[std::max(low, high)].value, drawnSegment});
    };
    for (qsizetype index = 0; index < values.size(); ++index) {
        const Value& value = values[index];
        // A gap narrower than a slot is narrower than the pixels: the line
        // goes on, so runs of short segments do not become as many lines.
        const bool opens = index == 0 || (value.segment != values[index - 1].segment &&
                                          values[index - 1].day.daysTo(value.day) > days);
        const qint64 valueSlot = slotOf(first, value.day, days);
        if (opens || valueSlot != slot) {
            // Must come before the segment number rises, so the collected points still end the old
            // line.
            flush();
            if (opens)
                ++drawnSegment;
            slot = valueSlot;
            low = high = index;
            continue;
        }
        if (value.value < values[low].value)
            low = index;
        if (value.value > values[high].value)
            high = index;
    }
    flush();
    return result;
}

// Each slot becomes one bar with the value farthest from zero, sign included: 2, -5, 4 gives -5.
// It is neither a sum nor a mean, and on a tie the earlier value stays.
QList<Value> thinnedBars(const QList<Value>& values, QDate first, int days)
{
    if (days <= 1)
        return values;
    QList<Value> result;
    for (qsizetype start = 0; start < values.size();) {
        const qint64 slot = slotOf(first, values[start].day, days);
        qsizetype farthest = start, end = start + 1;
        while (end < values.size() && slotOf(first, values[end].day, days) == slot) {
            if (std::fabs(values[end].value) > std::fabs(values[farthest].value))
                farthest = end;
            ++end;
        }
        // Dated to the start of the slot rather than to the value's own day, so bars of different
        // series in one slot stand side by side.
        result.append({first.addDays(slot * days), values[farthest].value, 0});
        start = end;
    }
    return result;
}

void addMarks(QChart* chart, const QList<Series>& series, double symbolArea)
{
    // The range spans all series so that they share the same slots. Without any value it stays
    // empty, and nothing is thinned.
    std::optional<QDate> first, last;
    for (const Series& entry : series) {
        for (const Value& value : entry.values) {
            first = first ? std::min(*first, value.day) : value.day;
            last = last ? std::max(*last, value.day) : value.day;
        }
    }
    const int days = first ? daysPerSlot(*first, *last) : 1;

    if (ChartSettings::drawsBars()) {
        // One group fills a share of the slot, divided evenly among the series. A bar width of 0.8
        // with one day a slot and two series gives a group of 69,120,000 ms and 34,560,000 ms a
        // bar.
        const double group = ChartSettings::barWidth() * dayMs * days;
        const double each = series.isEmpty() ? group : group / double(series.size());
        for (qsizetype index = 0; index < series.size(); ++index) {
            QList<ChartSurface::Bar> bars;
            const QList<Value> drawn =
                first ? thinnedBars(series[index].values, *first, days) : QList<Value>();
            bars.reserve(drawn.size());
            for (const Value& value : drawn) {
                // A single day is centred on its midnight, where the line points also sit. A wider
                // slot is centred between its first and last midnight: with 3 days, around the
                // middle one.
                const double centre =
                    days == 1 ? x(value.day) : (x(value.day) + x(value.day.addDays(days - 1))) / 2;
                const double from = centre - group / 2 + each * double(index);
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
    // Converts a circle's area into its diameter: an area of 50 gives about 7.98.
    const double symbolSize = 2 * std::sqrt(symbolArea / M_PI);
    for (const Series& entry : series) {
        const QList<Value> drawn = first ? thinnedLine(entry.values, *first, days) : QList<Value>();
        QList<ChartSurface::Vertex> vertices;
        vertices.reserve(drawn.size());
        for (const Value& value : drawn)
            vertices.append({x(value.day), value.value, value.segment});
        // The lines draw their own point symbols: one item per line instead
        // of one per point.
        const bool symbols = entry.values.size() <= symbolLimit;
        QPen pen(entry.color, ChartSettings::lineWidth());
        for (QLineSeries* line :
             ChartSurface::addSegmentedLines(chart, vertices, pen, entry.name + QLatin1Char('/'))) {
            // Decided by the count before thinning, so a long series stays without symbols even
            // when few points remain.
            line->setPointsVisible(symbols);
            if (symbols)
                line->setMarkerSize(symbolSize);
            line->setColor(entry.color);
            // One series may be split into several lines, each of which would otherwise get its
            // own legend entry.
            hideFromLegend(chart, line);
        }
        // The legend entry of the series, with its symbol.
        auto* legend = new QScatterSeries;
        // It holds no points, so it shows up in the legend but draws nothing in the plot.
        legend->setName(entry.name);
        legend->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        legend->setMarkerSize(symbolSize);
        legend->setColor(entry.color);
        legend->setBorderColor(entry.color);
        chart->addSeries(legend);
    }
}

void addAxes(QChart* chart, QDate first, QDate last, const QString& unit, double low, double high)
{
    // Half a day of room on both sides, since marks are centred on midnight and would be cut at
    // the edges.
    const double from = x(first) - dayMs / 2;
    const double to = x(last) + dayMs / 2;
    const int span = int(first.daysTo(last)) + 1;
    // Aims at about six labels: 30 days give a step of 5, 31 give 6, and short ranges stay at 1.
    const int stride = std::max(1, int(std::ceil(double(span) / 6)));
    auto* axis = TimeAxis::brusselsDays(from, to, stride);
    auto* values = new QValueAxis;
    values->setTitleText(unit);
    // A range without height is opened to one unit. Rounding to nice numbers works on the range
    // already set, so it has to follow.
    values->setRange(low, high > low ? high : low + 1);
    values->applyNiceNumbers();
    ChartSurface::attachAxes(chart, axis, values);
}

} // namespace DayChart
