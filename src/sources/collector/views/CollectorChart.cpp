/*
 * Turns the records of one measuring point into a power chart. points() sorts and thins the rows
 * and numbers the unbroken stretches; rebuild() draws them as bars or lines and derives both axis
 * ranges from what it drew. The constructor passes rebuild() to the chart card as a callback and
 * also calls it once itself. The rows are kept unchanged in m_rows, so each rebuild starts from
 * the full input.
 */
#include "CollectorChart.h"

#include "platform/ChartSettings.h"
#include "ui/views/ChartCard.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Style.h"
#include "ui/views/TimeAxis.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QSet>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

using Style::TextStyle;

namespace {

constexpr qint64 gapLimit = 180;     // s
constexpr qint64 slowGapLimit = 900; // s, sources that report every few minutes
constexpr double minuteMs = 60000;

// The limit is chosen per record, from its source's name; the comparison is case-sensitive.
qint64 gapLimitOf(const CollectorRecord& record)
{
    const bool slow = record.source == QLatin1String("Feed") || record.source == QLatin1String("Tuya");
    return slow ? slowGapLimit : gapLimit;
}

// Milliseconds since the epoch as a double, the unit of the x values and of minuteMs.
double msecs(const QDateTime& instant)
{
    return double(instant.toMSecsSinceEpoch());
}

QCategoryAxis* timeAxis(double low, double high)
{
    QCategoryAxis* axis = TimeAxis::brussels(low, high);
    axis->setTitleText(QStringLiteral("Zeit"));
    return axis;
}

// The narrowest distance between two bars, so that neighbours never overlap.
double slotOf(const QList<CollectorChart::Point>& points)
{
    double slot = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const double step = msecs(points[i].record.received) - msecs(points[i - 1].record.received);
        // Records with the same time give a step of 0 and are passed over, since they would shrink
        // the bars to nothing. Points at 0, 60 and 90 s give steps of 60000 and 30000 ms, so the
        // slot is 30000.
        if (step > 0 && (slot == 0 || step < slot))
            slot = step;
    }
    // A single point, or points that all share one time, has no distance to measure; a bar then
    // gets one minute.
    return slot > 0 ? slot : minuteMs;
}

} // namespace

QList<CollectorChart::Point> CollectorChart::points(QList<CollectorRecord> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const CollectorRecord& a, const CollectorRecord& b) {
        return a.received < b.received;
    });
    QList<Point> result;
    QSet<QString> seen;
    int segment = 0;
    std::optional<QDateTime> previous;
    for (const CollectorRecord& record : rows) {
        const QString id = record.id();
        if (seen.contains(id))
            continue;
        // The id is noted before the watts check, so the first record in time order decides for
        // its id even when it has no power value.
        seen.insert(id);
        if (!record.watts) {
            // Forgetting the previous time makes the next record with watts open a new segment,
            // however close it follows.
            previous.reset();
            continue;
        }
        // The limit is that of the later record. For a source with the 180 s limit, 180 s after
        // the previous record stays in the segment and 181 s starts the next; the first point
        // opens segment 1.
        if (!previous || previous->secsTo(record.received) > gapLimitOf(record))
            ++segment;
        result.append({record, segment});
        previous = record.received;
    }
    return result;
}

CollectorChart::CollectorChart(QList<CollectorRecord> rows, const QString& title, QWidget* parent)
    : QFrame(parent), m_rows(std::move(rows)), m_title(title)
{
    setObjectName(QStringLiteral("collectorChart"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    const ChartCard card =
        ChartCard::build(this, column, m_title, subtitle,
                         {QStringLiteral("collectorChartTitle"), QStringLiteral("collectorChartSubtitle"),
                          QStringLiteral("collectorChartView")},
                         chartHeight, [this] { rebuild(); });
    // rebuild() reads m_view, so the first call has to wait until the card's view is stored here.
    m_view = card.view;
    m_tools = card.tools;
    rebuild();
}

void CollectorChart::rebuild()
{
    QChart* chart = m_view->chart();
    ChartSurface::clear(chart);

    const QList<Point> points = CollectorChart::points(m_rows);
    const QColor color = Style::teal();
    double low = 0, high = 0, bottom = 0, top = 0;
    if (!points.isEmpty()) {
        low = msecs(points.first().record.received);
        high = msecs(points.last().record.received);
        bottom = top = *points.first().record.watts;
        for (const Point& point : points) {
            bottom = std::min(bottom, *point.record.watts);
            top = std::max(top, *point.record.watts);
        }
    }

    if (points.isEmpty()) {
        // Nothing to draw: the axes alone, over the last hour.
        high = msecs(QDateTime::currentDateTimeUtc());
        low = high - 60 * minuteMs;
    } else if (ChartSettings::drawsBars()) {
        // The setting is a share of the slot: a slot of 30000 ms and a width of 0.8 give half =
        // 12000, a bar 24000 ms wide.
        const double half = std::clamp(ChartSettings::barWidth(), 0.0, 1.0) * slotOf(points) / 2;
        QList<ChartSurface::Bar> bars;
        bars.reserve(points.size());
        for (const Point& point : points) {
            const double at = msecs(point.record.received);
            bars.append({at - half, at + half, *point.record.watts});
        }
        // The points ascend and the bars are equally wide, so the first and last bar mark the
        // outer edges. Without this the axis would cut them in half.
        low = bars.first().from;
        high = bars.last().to;
        QAreaSeries* area = ChartSurface::bars(bars, color);
        area->setName(QStringLiteral("Leistung (W)"));
        chart->addSeries(area);
        // Bars stand on zero, so the range has to include it; lines keep to the measured range.
        bottom = std::min(bottom, 0.0);
        top = std::max(top, 0.0);
    } else {
        QList<ChartSurface::Vertex> vertices;
        vertices.reserve(points.size());
        for (const Point& point : points)
            vertices.append({msecs(point.record.received), *point.record.watts, point.segment});
        ChartSurface::addSegmentedLines(chart, vertices, QPen(color, ChartSettings::lineWidth()),
                                        QStringLiteral("Messabschnitt "));
    }
    // A single point drawn as a line has low equal to high; this gives it an axis two minutes wide
    // with the point in the middle.
    if (high - low < minuteMs) {
        low -= minuteMs;
        high += minuteMs;
    }
    // A constant 100 W becomes 99.5 to 100.5, as an axis needs some height. With no points it is
    // -0.5 to 0.5.
    if (top - bottom < 1) {
        bottom -= 0.5;
        top += 0.5;
    }

    QCategoryAxis* x = timeAxis(low, high);
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("W"));
    y->setRange(bottom, top);
    // Rounds the range that is set at this moment, so it has to follow setRange().
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    ChartSurface::attachAxes(chart, x, y);
}
