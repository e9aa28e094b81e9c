/*
 * Finishes a history chart with a day axis, a value axis and a legend. Its series must already be
 * in the chart, because the axes are bound to those present at the call.
 */
#include "HistoryAxes.h"

#include "WidgetChart.h"
#include "ui/views/TimeAxis.h"
#include "widget/HistoryChart.h"
#include "widget/WidgetDates.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLegend>
#include <QValueAxis>

namespace HistoryAxes {

void attach(QChart* chart, const QList<PowerDay>& shown, int days, double highest)
{
    std::optional<QDateTime> first;
    std::optional<QDateTime> last;
    for (const PowerDay& day : shown) {
        if (const std::optional<QDateTime> date = WidgetDates::date(day.day)) {
            if (!first || *date < *first)
                first = date;
            if (!last || *date > *last)
                last = date;
        }
    }
    // If no day parses, the chart keeps no axes and its legend is left as it was.
    if (!first)
        return;
    // The range ends one day after the last midnight, so that day has its full width: 1 to 14
    // March runs to the start of 15 March.
    const double low = double(first->toMSecsSinceEpoch());
    const double high = double(last->toMSecsSinceEpoch()) + 2 * WidgetChart::halfDayMs;
    WidgetChart::attach(chart, TimeAxis::brusselsDays(low, high, HistoryChart::markStride(days)),
                        WidgetChart::valueAxis(0, highest));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->show();
    QFont font = chart->legend()->font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
    chart->legend()->setFont(font);
}

} // namespace HistoryAxes
