#include "DashboardCharts.h"

#include "core/Dates.h"
#include "ui/views/ChartSurface.h"

#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QLegend>
#include <QLegendMarker>

namespace {

// A chart lays itself out for the size of its view: not while the view is
// hidden and has no size of its own yet. The request put off follows the show.
class HiddenLayoutGate : public QObject
{
public:
    HiddenLayoutGate(QChartView* view) : QObject(view), m_view(view)
    {
        view->installEventFilter(this);
        view->chart()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && watched == m_view->chart() && !m_view->isVisible()) {
            m_deferred = true;
            return true;
        }
        if (event->type() == QEvent::Show && watched == m_view && m_deferred) {
            m_deferred = false;
            QCoreApplication::postEvent(m_view->chart(), new QEvent(QEvent::LayoutRequest));
        }
        return false;
    }

private:
    QChartView* m_view;
    bool m_deferred = false;
};

} // namespace

namespace DashboardCharts {

QChartView* makeView(QWidget* parent)
{
    auto* view = new QChartView(new QChart, parent);
    ChartSurface::prepare(view);
    new HiddenLayoutGate(view);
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
