#include "ChartSurface.h"

#include "core/Dates.h"

#include <QAbstractAxis>
#include <QAbstractSeries>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QMap>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace ChartSurface {

namespace {

constexpr int margin = 4;
// What a chart's text item adds around its text.
constexpr double textRoom = 4;

void fitEdgeLabels(QChart* chart)
{
    const QRectF plot = chart->plotArea();
    auto* axis = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    if (plot.width() <= 0 || !axis || axis->labelsPosition() != QCategoryAxis::AxisLabelsPositionOnValue ||
        axis->max() <= axis->min())
        return;
    const QMargins now = chart->margins();
    const QFontMetricsF metrics(axis->labelsFont());
    int left = margin;
    int right = margin;
    for (const QString& label : axis->categoriesLabels()) {
        const double share = (axis->endValue(label) - axis->min()) / (axis->max() - axis->min());
        const double at = plot.left() + std::clamp(share, 0.0, 1.0) * plot.width();
        const double half = (metrics.horizontalAdvance(label) + textRoom) / 2;
        // Left of the plot the y axis already leaves room.
        left = std::max(left, margin + int(std::ceil(now.left() + half - at)));
        right = std::max(right, margin + int(std::ceil(at + half - plot.right())));
    }
    if (left != now.left() || right != now.right())
        chart->setMargins(QMargins(left, now.top(), right, now.bottom()));
}

} // namespace

void prepare(QChartView* view)
{
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::NoBrush);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    QChart* chart = view->chart();
    chart->setBackgroundVisible(false);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(margin, margin, margin, margin));
    chart->setLocale(Dates::locale());
    chart->setLocalizeNumbers(true);
}

void clear(QChart* chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

void attachAxes(QChart* chart, QAbstractAxis* x, QAbstractAxis* y)
{
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
}

void keepEdgeLabelsInside(QChart* chart)
{
    static const char watched[] = "enlumoEdgeLabelsWatched";
    if (!chart->property(watched).toBool()) {
        chart->setProperty(watched, true);
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [chart] { fitEdgeLabels(chart); });
    }
    fitEdgeLabels(chart);
}

QAreaSeries* bars(const QList<Bar>& bars, const QColor& color)
{
    QList<QPointF> outline;
    QList<QPointF> bases;
    outline.reserve(bars.size() * 4);
    bool stacked = false;
    for (const Bar& bar : bars) {
        const double top = bar.base + bar.value;
        outline << QPointF(bar.from, bar.base) << QPointF(bar.from, top) << QPointF(bar.to, top)
                << QPointF(bar.to, bar.base);
        bases << QPointF(bar.from, bar.base) << QPointF(bar.to, bar.base);
        stacked = stacked || bar.base != 0;
    }
    auto* upper = new QLineSeries;
    upper->replace(outline);
    // The bases close the outline: zero from the first bar to the last, or
    // each bar's own base in a stack.
    auto* lower = new QLineSeries;
    if (stacked) {
        lower->replace(bases);
    } else if (!outline.isEmpty()) {
        lower->append(outline.first().x(), 0);
        lower->append(outline.last().x(), 0);
    }
    auto* area = new QAreaSeries(upper, lower);
    upper->setParent(area); // the area does not own its edges
    lower->setParent(area);
    area->setColor(color);
    area->setPen(Qt::NoPen);
    return area;
}

QList<QLineSeries*> addSegmentedLines(QChart* chart, const QList<Vertex>& vertices, const QPen& pen,
                                      const QString& namePrefix)
{
    QMap<int, QList<QPointF>> segments;
    for (const Vertex& vertex : vertices)
        segments[vertex.segment].append(QPointF(vertex.x, vertex.y));
    QList<QLineSeries*> lines;
    for (auto segment = segments.cbegin(); segment != segments.cend(); ++segment) {
        auto* line = new QLineSeries;
        line->setName(namePrefix + QString::number(segment.key()));
        line->replace(segment.value());
        chart->addSeries(line);
        line->setPen(pen); // after adding: the chart's theme would otherwise colour it
        lines.append(line);
    }
    return lines;
}

} // namespace ChartSurface
