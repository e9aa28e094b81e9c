/*
 * Stacks two series of daily values as bars and remembers the points it drew. One pass over the
 * points sorts them into two bar lists, looks up the base of each upper bar and tracks the highest
 * stack. The areas go into the chart before the axes, which bind to the series already there.
 */
#include "PVHistoryWidgetView.h"

#include "HistoryAxes.h"
#include "WidgetChart.h"
#include "WidgetEmpty.h"
#include "WidgetHeader.h"
#include "WidgetPalette.h"
#include "ui/views/ChartSurface.h"
#include "widget/HistoryChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

PVHistoryWidgetView::PVHistoryWidgetView(WidgetFamily family, QWidget* parent) : WidgetView(family, parent)
{
    setObjectName(QStringLiteral("EnlumoPVHistory"));
}

void PVHistoryWidgetView::build(QVBoxLayout* column)
{
    // Cleared first, so the early return leaves no points or chart of an earlier build behind.
    m_points.clear();
    m_chart = nullptr;
    const std::optional<PowerSnapshot>& snapshot = entry().snapshot;
    if (!snapshot || !snapshot->history || snapshot->history->isEmpty()) {
        column->addWidget(
            new WidgetEmpty(QStringLiteral("Enlumo öffnen, um den PV-Verlauf bereitzustellen."), this));
        return;
    }
    const QList<PowerDay> shown = HistoryChart::shown(*snapshot->history, family());
    m_points = HistoryChart::plantPoints(shown);
    column->addWidget(
        new WidgetHeader(HistoryChart::plantTitle(shown), HistoryChart::plantDetail(shown), this));

    // Atelier stands on Haus of the same day.
    QList<ChartSurface::Bar> house;
    QList<ChartSurface::Bar> studio;
    // Filled while the loop runs, so a day's house point must come before its studio point in
    // m_points; otherwise the upper bar starts at 0.
    QHash<qint64, double> houseOfDay;
    double highest = 0;
    for (const DayPoint& point : m_points) {
        const double start = double(point.day.toMSecsSinceEpoch());
        // The bar runs from 3:00 to 21:00 on a day of 24 hours, which leaves a gap of six hours to
        // the next one.
        ChartSurface::Bar bar{start + 0.25 * WidgetChart::halfDayMs, start + 1.75 * WidgetChart::halfDayMs,
                              point.value, 0};
        if (point.series == HistoryChart::house) {
            houseOfDay.insert(point.day.toMSecsSinceEpoch(), point.value);
            house.append(bar);
        } else {
            bar.base = houseOfDay.value(point.day.toMSecsSinceEpoch(), 0);
            studio.append(bar);
        }
        // The top of the stack counts, not the single value: 12 kWh below and 5 kWh on it give 17
        // for the axis.
        highest = std::max(highest, bar.base + bar.value);
    }
    QChartView* view = WidgetChart::view(this);
    m_chart = view->chart();
    // The house series is added first and so leads in the legend as well.
    for (const auto& [name, bars, colour] :
         {std::tuple{HistoryChart::house, house, WidgetPalette::house()},
          std::tuple{HistoryChart::studio, studio, WidgetPalette::studio()}}) {
        QAreaSeries* area = ChartSurface::bars(bars, colour);
        area->setName(name);
        m_chart->addSeries(area);
        area->setColor(colour); // after adding: the theme would recolour it
        area->setPen(Qt::NoPen);
    }
    HistoryAxes::attach(m_chart, shown, HistoryChart::days(family()), highest);
    column->addWidget(view, 1);
    column->addWidget(WidgetChart::footer(HistoryChart::plantFooter(shown), 1, this));
}
