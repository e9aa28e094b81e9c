/*
 * Draws the meter rows as lines with optional dots, or as bars, and maps a click back to an
 * instant. New rows and changed settings both lead to a full rebuild(), which empties the chart,
 * derives points and y range from the rows, adds the series and then the axes. The colours of the
 * balance line are laid on last by paintNetLines(), which also runs alone when the plot area
 * changes. It reads the range left by the latest rebuild, so that range has to be set before it is
 * called.
 */
#include "MeterChart.h"

#include "MeterChartSettings.h"
#include "core/Dates.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/ChartDescription.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/DayAxis.h"
#include "ui/views/NiceAxis.h"

#include <QAreaSeries>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <cmath>

namespace {

// Days on the x axis are Julian day numbers of the Brussels calendar day, so
// the machine's own zone never moves a reading to another day.
double dayPosition(const MeterReading& reading)
{
    return double(reading.date().toJulianDay());
}

// Marks the balance lines for paintNetLines(). The zero rule and the counter lines are QLineSeries
// too and must keep their own pens.
const QString netLineName = QStringLiteral("meterNetLine");

QPen linePen(const QBrush& brush, double width)
{
    QPen pen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// The shared bars with a slightly darker edge.
QAreaSeries* rectangles(const QList<ChartSurface::Bar>& bars, const QColor& color)
{
    QAreaSeries* area = ChartSurface::bars(bars, color);
    area->setPen(QPen(color.darker(115), 0.5));
    return area;
}

// Holds each value until the next x and jumps there: (1, 5), (3, 8) becomes (1, 5), (3, 5), (3,
// 8). An empty list stays empty.
QList<QPointF> stepped(const QList<QPointF>& points)
{
    QList<QPointF> result;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i > 0)
            result.append(QPointF(points[i].x(), points[i - 1].y()));
        result.append(points[i]);
    }
    return result;
}

} // namespace

MeterChart::MeterChart(QWidget* parent) : QChartView(new QChart, parent)
{
    setObjectName(QStringLiteral("meterChart"));
    ChartSurface::prepare(this);
    setCursor(Qt::CrossCursor);
    QChart* chart = this->chart();
    chart->legend()->setVisible(false);

    // Created before the first rebuild(), which shows or hides this label and sets its size.
    m_empty = new QLabel(QStringLiteral("Keine Werte im gewählten Zeitraum"), this);
    m_empty->setObjectName(QStringLiteral("meterChartEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The label spans the whole view, so mouse events have to pass through it to the chart.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette dimmed = m_empty->palette();
    dimmed.setColor(QPalette::WindowText, dimmed.color(QPalette::PlaceholderText));
    m_empty->setPalette(dimmed);

    // The gradient of the balance line lies in the plot area's own coordinates.
    connect(chart, &QChart::plotAreaChanged, this, [this] { paintNetLines(); });
    ObservedSettings::shared().watch(this, MeterChartSettings::keys(), [this] { rebuild(); });
    rebuild();
}

void MeterChart::setRows(const QList<MeterInterval>& rows)
{
    m_rows = rows;
    rebuild();
}

bool MeterChart::showsEmptyText() const
{
    // Asks for the explicit hidden flag, because isVisible() would also be false while the chart's
    // window is not shown.
    return !m_empty->isHidden();
}

void MeterChart::rebuild()
{
    namespace Settings = MeterChartSettings;
    QChart* chart = this->chart();
    ChartSurface::clear(chart);
    // A stored height below 40 px is raised to 40.
    setFixedHeight(std::max(40, int(Settings::height())));

    const bool counter = Settings::showsCounter();
    const bool bars = ChartSettings::drawsBars();
    const QColor importColor = Settings::importColor(Settings::importTone());
    const QColor exportColor = Settings::exportColor(Settings::exportTone());
    const QColor counterColor = Settings::counterColor(Settings::counterTone());
    m_points = MeterPlot::points(m_rows, counter);
    m_range = MeterPlot::yDomain(m_points, Settings::includeZero(), bars);

    double first = 0, last = 0;
    bool any = false;
    // Widens first and last by every x drawn. The flag marks the first call, since otherwise the
    // initial 0 would stretch the axis back to Julian day 0.
    const auto take = [&](double x) {
        first = any ? std::min(first, x) : x;
        last = any ? std::max(last, x) : x;
        any = true;
    };

    // A balance bar covers the days its value was collected over: readings on days 100 and 107
    // give a bar from 100 to 107. A reading without a predecessor gets the single day before it.
    if (bars && !counter) {
        QList<ChartSurface::Bar> imports, exports;
        for (const MeterPlot::Point& point : m_points) {
            const double to = dayPosition(point.row.reading);
            const double from = point.row.previous ? dayPosition(*point.row.previous) : to - 1;
            take(from);
            take(to);
            (point.value >= 0 ? imports : exports).append({from, to, point.value});
        }
        // Import and export are separate series because each area has one colour. A balance of
        // exactly 0 counts as import, and a side without bars adds no series.
        if (!imports.isEmpty())
            chart->addSeries(rectangles(imports, importColor));
        if (!exports.isEmpty())
            chart->addSeries(rectangles(exports, exportColor));
    } else if (bars) {
        // Counter bars are centred on the reading's day. The width is limited to one day, so bars
        // of neighbouring days touch at most: 0.8 at day 100 covers 99.6 to 100.4.
        const double width = std::clamp(ChartSettings::barWidth(), 0.05, 1.0);
        QList<ChartSurface::Bar> bars;
        for (const MeterPlot::Point& point : m_points) {
            const double x = dayPosition(point.row.reading);
            take(x);
            bars.append({x - width / 2, x + width / 2, point.value});
        }
        if (!bars.isEmpty())
            chart->addSeries(rectangles(bars, counterColor));
    } else {
        const double width = ChartSettings::lineWidth();
        QList<QPointF> run;
        // Turns the collected run into one series and empties it for the next. Separate series
        // keep a line from joining two segments.
        const auto flush = [&](int segment) {
            if (run.isEmpty())
                return;
            auto* line = new QLineSeries;
            line->setName(QStringLiteral("Zählerabschnitt %1").arg(segment));
            line->append(Settings::stepped() ? stepped(run) : run);
            if (counter) {
                line->setPen(linePen(counterColor, width));
            } else {
                // The plain import colour is only a start; paintNetLines() replaces it with the
                // gradient.
                line->setObjectName(netLineName);
                line->setPen(linePen(importColor, width));
            }
            chart->addSeries(line);
            run.clear();
        };
        for (qsizetype i = 0; i < m_points.size(); ++i) {
            if (i > 0 && m_points[i].segment != m_points[i - 1].segment)
                flush(m_points[i - 1].segment);
            const double x = dayPosition(m_points[i].row.reading);
            take(x);
            run.append(QPointF(x, m_points[i].value));
        }
        // No change of segment follows the last run, so it has to be flushed here.
        if (!m_points.isEmpty())
            flush(m_points.constLast().segment);

        if (Settings::points()) {
            auto dots = [&](const QColor& color, auto keep) {
                auto* scatter = new QScatterSeries;
                scatter->setName(QStringLiteral("Messpunkte"));
                scatter->setColor(color);
                scatter->setBorderColor(color);
                scatter->setMarkerSize(7);
                for (const MeterPlot::Point& point : m_points)
                    if (keep(point))
                        scatter->append(dayPosition(point.row.reading), point.value);
                // The chart takes ownership of a series added to it; one that kept no point is
                // never added and must be deleted here.
                if (scatter->count() > 0)
                    chart->addSeries(scatter);
                else
                    delete scatter;
            };
            if (counter) {
                dots(counterColor, [](const MeterPlot::Point&) { return true; });
            } else {
                dots(importColor, [](const MeterPlot::Point& p) { return p.value >= 0; });
                dots(exportColor, [](const MeterPlot::Point& p) { return p.value < 0; });
            }
        }
    }

    // Without any point the axis shows the 30 days up to today, so it still has a real range.
    if (!any) {
        const double today = double(Dates::day(QDateTime::currentDateTimeUtc()).toJulianDay());
        first = today - 30;
        last = today;
    }
    // The zero rule belongs to the balance only. It is drawn without points as well, across the
    // fallback days.
    if (!counter) {
        auto* rule = new QLineSeries;
        rule->setName(QStringLiteral("Null"));
        rule->append(first - 1, 0);
        rule->append(last + 1, 0);
        QColor grey = palette().color(QPalette::PlaceholderText);
        grey.setAlphaF(0.5f);
        rule->setPen(QPen(grey, 1));
        chart->addSeries(rule);
    }

    // A span of 100 days gets 2 days of margin on each side. The minimum of 0.5 keeps the axis
    // from collapsing on a single reading and leaves room for half of the widest counter bar, as
    // only bar centres went into first and last.
    const double pad = std::max(0.5, (last - first) * 0.02);
    auto* x = new DayAxis(first - pad, last + pad);
    x->setGridLineVisible(Settings::grid());
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("kWh"));
    y->setGridLineVisible(Settings::grid());
    // Ticks on round values; the range itself stays exactly as computed.
    NiceAxis::mark(y, m_range.lower, m_range.upper);
    QFont labels = x->labelsFont();
    labels.setPixelSize(11);
    x->setLabelsFont(labels);
    y->setLabelsFont(labels);
    // Follows the last addSeries(), since a Qt series must belong to the chart before an axis can
    // be attached to it.
    ChartSurface::attachAxes(chart, x, y);
    // Called directly because plotAreaChanged stays silent when the new axes leave the plot area
    // as it was, while the new lines still need their gradient.
    paintNetLines();

    m_empty->setVisible(m_points.isEmpty());
    m_empty->setGeometry(rect());

    const QString title = counter ? Settings::counter : Settings::netBalance;
    EnergyChartAccessibility description{title, QStringLiteral("kWh"), {{title, {}}}};
    for (const MeterPlot::Point& point : m_points)
        description.series[0].points.append({Dates::startOfDay(point.row.reading.date()), point.value});
    ChartAccessibility::describe(this, description);
}

void MeterChart::paintNetLines()
{
    namespace Settings = MeterChartSettings;
    const QRectF area = chart()->plotArea();
    const double zero = MeterPlot::zeroShare(m_range);
    const QColor importColor = Settings::importColor(Settings::importTone());
    const QColor exportColor = Settings::exportColor(Settings::exportTone());
    // Red above the zero line, green below it.
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, std::max(1.0, area.height())));
    gradient.setColorAt(0, importColor);
    gradient.setColorAt(zero, importColor);
    // Two stops a millionth apart make a sharp edge instead of a blend. The gradient runs from the
    // top down, so a share of 0.75 in a plot 200 px high changes colour at y 150. The limit of 1
    // keeps the stop within the range QGradient accepts.
    gradient.setColorAt(std::min(1.0, zero + 1e-6), exportColor);
    gradient.setColorAt(1, exportColor);
    for (QAbstractSeries* series : chart()->series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        if (!line || line->objectName() != netLineName)
            continue;
        // Changing a copy of the pen keeps its width and round caps; only the brush is new.
        QPen pen = line->pen();
        pen.setBrush(gradient);
        line->setPen(pen);
    }
}

std::optional<QDateTime> MeterChart::instantAt(QPointF position) const
{
    // Without points the axis shows just the fallback days, so no instant is reported.
    if (m_points.isEmpty())
        return std::nullopt;
    const double x = chart()->mapToValue(position).x();
    if (!std::isfinite(x))
        return std::nullopt;
    // The whole part is the Julian day and the rest a share of 86400 seconds: 2460311.25 gives the
    // start of day 2460311 plus 21600 seconds.
    const double whole = std::floor(x);
    const QDateTime start = Dates::startOfDay(QDate::fromJulianDay(qint64(whole)));
    return start.addSecs(qint64(std::llround((x - whole) * 86400.0)));
}

void MeterChart::mousePressEvent(QMouseEvent* event)
{
    QChartView::mousePressEvent(event);
    // Only a left click inside the plot area counts; clicks on axis labels or margins go no
    // further than the base class.
    if (event->button() != Qt::LeftButton || !chart()->plotArea().contains(event->position()))
        return;
    if (const auto instant = instantAt(event->position()))
        emit inspected(*instant);
}

void MeterChart::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    // The label is in no layout, so it has to follow the view's size by hand.
    m_empty->setGeometry(rect());
}
