/*
 * Turns the snapshot's meter trend into a chart of the buffer, or into one of two texts when the
 * trend is missing or too short. One pass over the points feeds both the line and the lower edge
 * of the area and finds the value range. The series are then added from back to front, styled
 * after being added, and bound to the axes last, since binding covers just the series already in
 * the chart.
 */
#include "MeterBufferWidgetView.h"

#include "WidgetChart.h"
#include "WidgetEmpty.h"
#include "WidgetHeader.h"
#include "WidgetPalette.h"
#include "ui/views/TimeAxis.h"
#include "widget/WidgetNumbers.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

MeterBufferWidgetView::MeterBufferWidgetView(WidgetFamily family, QWidget* parent)
    : WidgetView(family, parent)
{
    setObjectName(QStringLiteral("EnlumoMeterBuffer"));
}

void MeterBufferWidgetView::build(QVBoxLayout* column)
{
    // Reset before the early returns, so that points() and chart() don't report an earlier build
    // when a text is shown instead.
    m_points.clear();
    m_chart = nullptr;
    const std::optional<PowerSnapshot>& snapshot = entry().snapshot;
    if (!snapshot || !snapshot->meterTrend) {
        column->addWidget(
            new WidgetEmpty(QStringLiteral("Enlumo öffnen, um den Zählerverlauf bereitzustellen."), this));
        return;
    }
    // A single reading gives no line to draw.
    if (snapshot->meterTrend->size() < 2) {
        column->addWidget(
            new WidgetEmpty(QStringLiteral("Noch zu wenige Ablesungen im laufenden Zeitraum."), this));
        return;
    }
    m_points = MeterBufferChart::points(*snapshot->meterTrend);
    column->addWidget(new WidgetHeader(QStringLiteral("Ablesepuffer"), kwh(snapshot->bufferKWh), this));

    QChartView* view = WidgetChart::view(this);
    m_chart = view->chart();
    if (!m_points.isEmpty()) {
        // The ends are searched for, so the axis range doesn't depend on the order of the points.
        // The line does: it joins them in list order.
        const auto [first, last] = std::minmax_element(
            m_points.begin(), m_points.end(),
            [](const MeterBufferChart::Point& a, const MeterBufferChart::Point& b) { return a.day < b.day; });
        double low = double(first->day.toMSecsSinceEpoch());
        double high = double(last->day.toMSecsSinceEpoch());
        // Readings of one and the same moment would give an axis without width; it is widened to
        // one day.
        if (high <= low)
            high = low + 2 * WidgetChart::halfDayMs;
        // Both limits start at 0, which keeps the zero rule in view: buffers of 3 and 8 give 0 to
        // 8, and -2 and 5 give -2 to 5.
        double lowest = 0;
        double highest = 0;
        auto* line = new QLineSeries;
        auto* zeroUnderLine = new QLineSeries;
        for (const MeterBufferChart::Point& point : m_points) {
            const double x = double(point.day.toMSecsSinceEpoch());
            line->append(x, point.bufferKWh);
            zeroUnderLine->append(x, 0);
            lowest = std::min(lowest, point.bufferKWh);
            highest = std::max(highest, point.bufferKWh);
        }

        auto* zero = new QLineSeries;
        zero->setName(QStringLiteral("Null"));
        zero->append(low, 0);
        zero->append(high, 0);
        m_chart->addSeries(zero);
        // Pen and colour are set after addSeries, because the chart's theme styles a series when
        // it is added.
        QColor rule = WidgetPalette::secondary();
        rule.setAlphaF(0.5);
        QPen dashed(rule, 1);
        dashed.setDashPattern({3, 3});
        zero->setPen(dashed);

        auto* area = new QAreaSeries(line, zeroUnderLine);
        // As children of the area, both edges live and die with it; they are not added to the
        // chart themselves.
        line->setParent(area);
        zeroUnderLine->setParent(area);
        area->setName(QStringLiteral("Fläche"));
        m_chart->addSeries(area);
        QColor faint = WidgetPalette::generation();
        faint.setAlphaF(0.15);
        area->setColor(faint);
        area->setPen(Qt::NoPen);

        // The visible stroke is a series of its own with copied points, as the first line serves
        // as the area's edge. Added last, it lies over the fill.
        auto* drawn = new QLineSeries;
        drawn->setName(QStringLiteral("kWh"));
        drawn->replace(line->points());
        m_chart->addSeries(drawn);
        drawn->setPen(QPen(WidgetPalette::generation(), 2));

        const double spanDays = (high - low) / (2 * WidgetChart::halfDayMs);
        // Rounded up so that the marks don't exceed the wanted number: 45 days with 4 marks give
        // 11.25, so one every 12 days. A short span still gets a stride of 1.
        const int stride = std::max(1, int(std::ceil(spanDays / MeterBufferChart::desiredMarks(family()))));
        WidgetChart::attach(m_chart, TimeAxis::brusselsDays(low, high, stride),
                            WidgetChart::valueAxis(lowest, highest));
    }
    column->addWidget(view, 1);
    column->addWidget(WidgetChart::footer(MeterBufferChart::footer(*snapshot), 1, this));
}
