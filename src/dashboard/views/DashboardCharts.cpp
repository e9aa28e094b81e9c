#include "DashboardCharts.h"

#include "core/Dates.h"
#include "ui/views/ChartSurface.h"

#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>

namespace DashboardCharts {

QChartView* makeView(QWidget* parent)
{
    auto* view = new QChartView(new QChart, parent);
    ChartSurface::prepare(view);
    return view;
}

void hideFromLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

QPen linePen(const QColor& color, double width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

QString dayLabel(const QDateTime& instant)
{
    return Dates::locale().toString(Dates::day(instant), QStringLiteral("d. MMM"));
}

} // namespace DashboardCharts
