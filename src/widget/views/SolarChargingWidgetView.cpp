/*
 * Draws generation and wallbox charging over the same days, each as a line with gaps and a set of
 * round marks on top. The drawing reads the shown days directly, since a missing value must break
 * the line; m_points is kept for callers. Both series share one running maximum for the value
 * axis. Axes and legend come after the series, and the legend is then thinned out to the marks.
 */
#include "SolarChargingWidgetView.h"

#include "HistoryAxes.h"
#include "WidgetChart.h"
#include "WidgetEmpty.h"
#include "WidgetHeader.h"
#include "WidgetPalette.h"
#include "ui/views/ChartSurface.h"
#include "widget/HistoryChart.h"
#include "widget/WidgetDates.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace {

// A mark of 12 square points, as wide as a disc of that area.
const double pointDiameter = 2 * std::sqrt(12 / std::numbers::pi);

} // namespace

SolarChargingWidgetView::SolarChargingWidgetView(WidgetFamily family, QWidget* parent)
    : WidgetView(family, parent)
{
    setObjectName(QStringLiteral("EnlumoSolarCharging"));
}

void SolarChargingWidgetView::build(QVBoxLayout* column)
{
    // Emptied before the history is checked, so that callers see no old points while the empty
    // text is shown.
    m_points.clear();
    m_chart = nullptr;
    const std::optional<PowerSnapshot>& snapshot = entry().snapshot;
    if (!snapshot || !snapshot->history || snapshot->history->isEmpty()) {
        column->addWidget(
            new WidgetEmpty(QStringLiteral("Enlumo öffnen, um Sonne & Ladungen bereitzustellen."), this));
        return;
    }
    const QList<PowerDay> shown = HistoryChart::shown(*snapshot->history, family());
    m_points = HistoryChart::solarPoints(shown);
    column->addWidget(
        new WidgetHeader(QStringLiteral("Sonne & Ladungen"), HistoryChart::solarDetail(shown), this));

    QChartView* view = WidgetChart::view(this);
    m_chart = view->chart();
    double highest = 0;
    for (const auto& [name, colour] : {std::pair{HistoryChart::generation, WidgetPalette::generation()},
                                       std::pair{HistoryChart::wallbox, WidgetPalette::wallbox()}}) {
        // A day without a value breaks the line, so the gap stays open.
        QList<ChartSurface::Vertex> vertices;
        // Counts up at each missing value: 4, 6, none, 5 puts the first two vertices in segment 0
        // and the last in segment 1, with no line between them.
        int segment = 0;
        auto* marks = new QScatterSeries;
        for (const PowerDay& day : shown) {
            const std::optional<QDateTime> date = WidgetDates::date(day.day);
            // A day key that doesn't parse is skipped without a new segment, so its neighbours
            // stay joined, unlike a day without a value.
            if (!date)
                continue;
            const std::optional<double> value =
                name == HistoryChart::generation ? day.generation() : day.wallbox;
            if (!value) {
                ++segment;
                continue;
            }
            // Half a day after midnight puts the point in the middle of its day, between two day
            // boundaries.
            const double x = double(date->toMSecsSinceEpoch()) + WidgetChart::halfDayMs;
            vertices.append(ChartSurface::Vertex{x, *value, segment});
            marks->append(x, *value);
            highest = std::max(highest, *value);
        }
        QPen pen(colour, 2);
        // A series with gaps can come back as several lines. They share one name, and without the
        // filter below each would bring its own legend entry.
        const QList<QLineSeries*> lines = ChartSurface::addSegmentedLines(m_chart, vertices, pen, name);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            lines[i]->setName(name);
            lines[i]->setPointsVisible(false);
        }
        marks->setName(name);
        // The marks are added after the lines and so lie on them. They also show a day with gaps
        // on both sides, whose single vertex makes no line. Their colours follow the adding, as
        // the theme sets its own then.
        m_chart->addSeries(marks);
        marks->setColor(colour);
        marks->setBorderColor(colour);
        // The diameter comes to about 3.9.
        marks->setMarkerSize(pointDiameter);
        marks->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    }
    // This call also shows the legend. It has to follow both series: the axes bind to what the
    // chart holds, and the loop below goes through the markers of those series.
    HistoryAxes::attach(m_chart, shown, HistoryChart::days(family()), highest);
    // One legend entry a series: its points' marker, in the series colour.
    for (QLegendMarker* marker : m_chart->legend()->markers())
        marker->setVisible(marker->series()->type() == QAbstractSeries::SeriesTypeScatter);
    column->addWidget(view, 1);
    // The medium size gets one line, other sizes two; the tooltip carries the full text where the
    // label cuts it.
    column->addWidget(
        WidgetChart::footer(QStringLiteral("Wallbox-Ladungen nach Sitzungsstart; kein nachgewiesener "
                                           "Stromfluss von der PV zum Auto. Heute vorläufig."),
                            family() == WidgetFamily::medium ? 1 : 2, this));
}
