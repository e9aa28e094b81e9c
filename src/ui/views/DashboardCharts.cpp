/*
 * Sets up and maintains bare chart views: transparent, with localized numbers, emptied for a
 * redraw, drawn with sharp-cornered pens. The functions keep no state, and the caller holds the
 * view it gets.
 */
#include "DashboardCharts.h"

#include "app/Dates.h"

#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>

namespace DashboardCharts {

QChartView* makeView(QWidget* parent)
{
    auto* chart = new QChart;
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::NoBrush);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    // The card behind it is the background; exports paint their own white.
    chart->setBackgroundVisible(false);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setLocale(Dates::locale());
    chart->setLocalizeNumbers(true);
    return view;
}

void clear(QChart* chart)
{
    chart->removeAllSeries();
    // Series go first, as the chart deletes those itself. A removed axis passes to the caller, so
    // without the delete it would leak.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

void hideFromLegend(QChart* chart, QAbstractSeries* series)
{
    // Markers exist only once the series is in the chart, so add it first.
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

QPen linePen(const QColor& color, double width)
{
    // Flat caps end a line exactly at its last point.
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

QString dayLabel(const QDateTime& instant)
{
    return Dates::locale().toString(Dates::day(instant), QStringLiteral("d. MMM"));
}

} // namespace DashboardCharts
