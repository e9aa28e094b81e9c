/*
 * Plots three daily energy series over whole-day slots and reads out one chosen day. setPoints()
 * stores the points and their earliest day; rebuild() then clears the chart and draws it again
 * from the points and the chart settings. position() and dateAt() convert between dates and x
 * values, both counted from m_firstDay, so that day has to be set before either is used. A mouse
 * press or drag passes from eventFilter() through dateAt() to setSelected(), and showSelection()
 * moves the rule and the text without a rebuild.
 */
#include "DashboardHistoryChart.h"

#include "DashboardCharts.h"
#include "DashboardStyle.h"
#include "core/Dates.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/EmptyState.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const QString chartTitle = QStringLiteral("Sonne und Ladungen");

// What sets one series apart: the member of the point it reads, its look, and the text put before
// its value in the readout. Bars, lines, readout and accessibility description all loop over the
// same list, so a new entry reaches each of them.
struct Series
{
    QString name;
    DashboardHistoryChart::Field field;
    QColor color;
    QScatterSeries::MarkerShape symbol;
    QString readout;
};

const QList<Series>& allSeries()
{
    // Built at the first call, so the palette is not asked during static initialisation. The order
    // here is also that of the readout.
    static const QList<Series> series{
        {QStringLiteral("PV Haus"), &DashboardChartPoint::house, EnergyPalette::house(),
         QScatterSeries::MarkerShapeCircle, QStringLiteral(" · Haus ")},
        {QStringLiteral("PV Atelier"), &DashboardChartPoint::studio, EnergyPalette::studio(),
         QScatterSeries::MarkerShapeRectangle, QStringLiteral(" · Atelier ")},
        {QStringLiteral("Wallboxen"), &DashboardChartPoint::wallbox, EnergyPalette::wallbox(),
         QScatterSeries::MarkerShapeRotatedRectangle, QStringLiteral(" · Wallboxen ")},
    };
    return series;
}

// Indices of the points in date order; equal dates keep their order.
QList<qsizetype> dateOrder(const QList<DashboardChartPoint>& points)
{
    QList<qsizetype> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return points[a].date < points[b].date; });
    return order;
}

struct Runs
{
    QList<int> numbers; // per point in the caller's order; 0 without a value
    int count = 0;
};

// Walks the points in date order up to `until`. A run goes on only while the
// next point lies exactly one Brussels calendar day after the previous one,
// so midnights stay in one run across the clock changes whatever the
// machine's own zone.
Runs runs(const QList<DashboardChartPoint>& points, DashboardHistoryChart::Field field,
          const std::optional<QDateTime>& until = std::nullopt)
{
    Runs result;
    result.numbers.fill(0, points.size());
    std::optional<QDateTime> previous;
    for (qsizetype index : dateOrder(points)) {
        const DashboardChartPoint& point = points[index];
        if (until && point.date > *until)
            continue;
        // A point without a value ends the run even when its day follows on, and keeps the 0 it
        // was filled with.
        if (!(point.*field)) {
            previous.reset();
            continue;
        }
        // The match is exact: a second point at the same date starts a new run, as does one a day
        // and an hour later.
        const bool continues = previous && previous->toTimeZone(Dates::timeZone()).addDays(1) == point.date;
        if (!continues)
            ++result.count;
        previous = point.date;
        result.numbers[index] = result.count;
    }
    return result;
}

QWidget* placeholder(QWidget* parent)
{
    auto* box = new EmptyState(
        QStringLiteral("chart.bar.xaxis"), QStringLiteral("Noch keine Tageswerte"),
        QStringLiteral("Nach dem Laden der Quellen erscheint hier der Energieverlauf."), parent);
    box->setObjectName(QStringLiteral("dashboardHistoryPlaceholder"));
    box->setFixedHeight(230);
    return box;
}

} // namespace

DashboardHistoryChart::DashboardHistoryChart(const QList<DashboardChartPoint>& points, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardHistoryChart"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_placeholder = placeholder(this);
    column->addWidget(m_placeholder);

    m_view = DashboardCharts::makeView(this);
    m_view->setObjectName(QStringLiteral("dashboardHistoryPlot"));
    m_view->setFixedHeight(250);
    m_view->setCursor(Qt::CrossCursor);
    // A graphics view gets its mouse events through the viewport, so the filter has to sit there
    // and not on the view.
    m_view->viewport()->installEventFilter(this);
    QLegend* legend = m_view->chart()->legend();
    legend->setAlignment(Qt::AlignBottom);
    m_tools = new ChartTools(m_view, chartTitle, QString(), this);
    column->addWidget(m_tools);

    m_readout = Style::secondaryLabel(QString(), Style::TextStyle::caption, this);
    m_readout->setObjectName(QStringLiteral("dashboardHistoryReadout"));
    column->addWidget(m_readout);

    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { rebuild(); });
    setPoints(points);
}

void DashboardHistoryChart::setPoints(const QList<DashboardChartPoint>& points)
{
    m_points = points;
    // Starts again from an invalid date; otherwise an earlier day of the previous points would
    // remain the origin. The points need not be sorted for this.
    m_firstDay = QDate();
    for (const DashboardChartPoint& point : m_points) {
        const QDate day = Dates::day(point.date);
        if (!m_firstDay.isValid() || day < m_firstDay)
            m_firstDay = day;
    }
    rebuild();
}

void DashboardHistoryChart::setSelected(const std::optional<QDateTime>& date)
{
    // The date is kept, not the point, so a selection outlives setPoints() and is matched to the
    // nearest of the new points.
    m_selected = date;
    showSelection();
}

std::optional<DashboardChartPoint> DashboardHistoryChart::selectedPoint() const
{
    return nearest(m_points, m_selected);
}

QString DashboardHistoryChart::readout() const
{
    const std::optional<DashboardChartPoint> point = selectedPoint();
    if (!point)
        return QStringLiteral("Tag im Diagramm auswählen, um die Einzelwerte zu sehen.");
    QString text = Dates::locale().toString(Dates::day(point->date), QStringLiteral("d. MMM yyyy"));
    // Every series is listed, an absent value as a dash: " · Haus 12,3 kWh · Atelier — · Wallboxen
    // 4,0 kWh".
    for (const Series& series : allSeries())
        text += series.readout + format((*point).*series.field);
    return text;
}

QString DashboardHistoryChart::lineSeries(const QList<DashboardChartPoint>& points, const QDateTime& date,
                                          Field field, const QString& source)
{
    // The count up to `date` is the number of the latest run begun by then. With values on 1, 2
    // and 4 May, 2 May gives "PV Haus/1" and 4 May "PV Haus/2"; before the first value it is 0.
    return source + QLatin1Char('/') + QString::number(runs(points, field, date).count);
}

std::optional<DashboardChartPoint> DashboardHistoryChart::nearest(const QList<DashboardChartPoint>& points,
                                                                  const std::optional<QDateTime>& selected)
{
    if (!selected || points.isEmpty())
        return std::nullopt;
    const DashboardChartPoint* best = nullptr;
    qint64 bestDistance = 0;
    for (const DashboardChartPoint& point : points) {
        const qint64 distance = std::abs(point.date.msecsTo(*selected));
        if (!best || distance < bestDistance) {
            best = &point;
            bestDistance = distance;
        }
    }
    // Never null here: the list is not empty, and the first point is taken whatever its distance.
    return *best;
}

QString DashboardHistoryChart::format(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("—");
    return Dates::locale().toString(*value, 'f', 1) + QStringLiteral(" kWh");
}

double DashboardHistoryChart::position(const QDateTime& date) const
{
    // Whole Brussels days from the first one, so every day is one slot.
    const QDate day = Dates::day(date);
    const QDateTime start = Dates::startOfDay(day);
    // The day's length is measured, as clock changes make it 23 or 25 hours. On the short day in
    // spring noon comes 11 hours after midnight and gives 11/23, about 0.48, instead of 0.5.
    const double length = double(start.msecsTo(Dates::startOfDay(day.addDays(1))));
    const double fraction = length > 0 ? double(start.msecsTo(date)) / length : 0;
    return double(m_firstDay.daysTo(day)) + fraction;
}

QDateTime DashboardHistoryChart::dateAt(double position) const
{
    // The inverse of position(): 2.25 is a quarter into the third day. Rounding down also holds
    // left of the first slot, where -0.25 becomes the day before with three quarters of it gone.
    const double whole = std::floor(position);
    const QDate day = m_firstDay.addDays(qint64(whole));
    const QDateTime start = Dates::startOfDay(day);
    const double length = double(start.msecsTo(Dates::startOfDay(day.addDays(1))));
    return start.addMSecs(qint64(std::llround((position - whole) * length)));
}

void DashboardHistoryChart::rebuild()
{
    const bool empty = m_points.isEmpty();
    DashboardStyle::setShown(m_placeholder, empty);
    DashboardStyle::setShown(m_tools, !empty);
    DashboardStyle::setShown(m_readout, !empty);
    QChart* chart = m_view->chart();
    ChartSurface::clear(chart);
    // The old rule belongs to the contents just cleared. While the pointer is null,
    // showSelection() sets the text but draws nothing.
    m_rule = nullptr;
    // Without points m_firstDay is invalid, so no position could be worked out below.
    if (empty)
        return;

    // Slots run from the first to the last day, gaps included: points on 1 and 5 May lie at 0 and
    // 4 and make five slots.
    qsizetype slotCount = 1;
    for (const DashboardChartPoint& point : m_points)
        slotCount = std::max(slotCount, qsizetype(std::floor(position(point.date))) + 1);
    // Both limits start at zero, so the axis takes in the zero line whatever the values are.
    // Infinite values and NaN are left out of the range.
    double highest = 0;
    double lowest = 0;
    auto note = [&](double value) {
        if (std::isfinite(value)) {
            highest = std::max(highest, value);
            lowest = std::min(lowest, value);
        }
    };

    const bool bars = ChartSettings::drawsBars();
    chart->legend()->setMarkerShape(bars ? QLegend::MarkerShapeRectangle : QLegend::MarkerShapeFromSeries);
    if (bars) {
        auto* group = new QBarSeries;
        chart->addSeries(group);
        group->setBarWidth(ChartSettings::barWidth());
        for (const Series& series : allSeries()) {
            QList<qreal> values(slotCount, 0); // an absent value draws no bar
            for (const DashboardChartPoint& point : m_points) {
                if (const std::optional<double> value = point.*series.field) {
                    // One slot holds one value per series: of two points on the same day, the
                    // later in the list wins.
                    values[qsizetype(std::floor(position(point.date)))] = *value;
                    note(*value);
                }
            }
            auto* set = new QBarSet(series.name);
            set->setColor(series.color);
            set->setBorderColor(series.color);
            set->append(values);
            group->append(set);
        }
    } else {
        const QList<qsizetype> order = dateOrder(m_points);
        for (const Series& series : allSeries()) {
            const Runs numbered = runs(m_points, series.field);
            QList<ChartSurface::Vertex> vertices;
            for (qsizetype index : order) {
                const std::optional<double> value = m_points[index].*series.field;
                if (!value)
                    continue;
                // The run number goes along with each vertex, and the line breaks where it
                // changes.
                vertices.append({position(m_points[index].date), *value, numbered.numbers[index]});
                note(*value);
            }
            const QPen pen = DashboardCharts::linePen(series.color, ChartSettings::lineWidth());
            // A series can have several line pieces, which would each add a legend entry if they
            // were not hidden.
            for (QLineSeries* line :
                 ChartSurface::addSegmentedLines(chart, vertices, pen, series.name + QLatin1Char('/')))
                DashboardCharts::hideFromLegend(chart, line);
            // The symbols carry the legend entry, also for a series without values.
            auto* symbols = new QScatterSeries;
            symbols->setName(series.name);
            chart->addSeries(symbols);
            symbols->setMarkerShape(series.symbol);
            symbols->setMarkerSize(7);
            symbols->setColor(series.color);
            symbols->setBorderColor(series.color);
            // All at once: each single point would lay the series out anew.
            QList<QPointF> marks;
            for (qsizetype index : order) {
                if (const std::optional<double> value = m_points[index].*series.field)
                    marks.append({position(m_points[index].date), *value});
            }
            symbols->replace(marks);
        }
    }

    // Stays empty until showSelection() at the end gives it its two points.
    m_rule = new QLineSeries;
    m_rule->setName(QStringLiteral("Auswahl"));
    chart->addSeries(m_rule);
    QColor ruleColor = palette().color(QPalette::WindowText);
    ruleColor.setAlphaF(0.62f * 0.35f);
    QPen rulePen(ruleColor, 1);
    rulePen.setDashPattern({4, 4});
    m_rule->setPen(rulePen);
    DashboardCharts::hideFromLegend(chart, m_rule);

    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Slots are centred on whole numbers, as bar series place their groups, so the axis needs half
    // a slot extra at either end.
    x->setStartValue(-0.5);
    // Leaves at most four labels: 7 slots give a step of 2 and labels at 0, 2, 4 and 6; 30 slots
    // give a step of 8.
    const qsizetype step = std::max<qsizetype>(1, qsizetype(std::ceil(double(slotCount) / 4)));
    QStringList used;
    for (qsizetype index = 0; index < slotCount; index += step) {
        const QDateTime start = Dates::startOfDay(m_firstDay.addDays(index));
        QString label = DashboardCharts::dayLabel(start);
        // QCategoryAxis ignores a label it already has, so a repeated day would lose its tick
        // without the year.
        if (used.contains(label)) // the same day of another year
            label += QLatin1Char(' ') + QString::number(Dates::day(start).year());
        used << label;
        x->append(label, double(index));
    }
    x->setRange(-0.5, double(slotCount) - 0.5);

    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("kWh"));
    // At least 1 kWh high, so that values of nothing but zero still give an axis from 0 to 1.
    y->setRange(lowest, std::max(highest, lowest + 1));
    y->applyNiceNumbers();
    // Asked only after applyNiceNumbers(), which may widen the range. Spans up to 5 get a decimal
    // because their ticks can lie less than 1 apart.
    y->setLabelFormat(y->max() - y->min() <= 5 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));

    ChartSurface::attachAxes(chart, x, y);

    EnergyChartAccessibility description{chartTitle, QStringLiteral("kWh"), {}};
    for (const Series& series : allSeries()) {
        EnergyChartAccessibility::Series entry{series.name, {}};
        for (const DashboardChartPoint& point : m_points)
            entry.points.append({point.date, point.*series.field});
        description.series.append(entry);
    }
    ChartAccessibility::describe(m_view, description);
    // Comes last because the rule takes its height from the vertical axis attached above.
    showSelection();
}

void DashboardHistoryChart::showSelection()
{
    m_readout->setText(readout());
    if (!m_rule)
        return;
    const std::optional<DashboardChartPoint> point = selectedPoint();
    if (!point) {
        m_rule->clear();
        return;
    }
    // Across the whole plot at the selected day's slot.
    const double at = std::floor(position(point->date));
    // Used only if no value axis is found; otherwise the rule spans the range as the axis finally
    // has it.
    double bottom = 0, top = 1;
    for (QAbstractAxis* axis : m_view->chart()->axes(Qt::Vertical)) {
        if (auto* values = qobject_cast<QValueAxis*>(axis)) {
            bottom = values->min();
            top = values->max();
        }
    }
    m_rule->replace(QList<QPointF>{{at, bottom}, {at, top}});
}

bool DashboardHistoryChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && !m_points.isEmpty() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // In a move event button() names no button, so a drag is recognised by the buttons held
        // down.
        const bool pressed = event->type() == QEvent::MouseButtonPress
                                 ? mouse->button() == Qt::LeftButton
                                 : bool(mouse->buttons() & Qt::LeftButton);
        QChart* chart = m_view->chart();
        // From viewport to scene to chart coordinates; mapToValue() then turns these into axis
        // values, whose x is a slot position for dateAt().
        const QPointF scene = m_view->mapToScene(mouse->position().toPoint());
        const QPointF inChart = chart->mapFromScene(scene);
        // A press counts only inside the plot area. A move with the left button held counts
        // outside it too, and nearest() then settles on the point closest to that date.
        if (pressed && (event->type() == QEvent::MouseMove || chart->plotArea().contains(inChart)))
            setSelected(dateAt(chart->mapToValue(inChart).x()));
    }
    // The event is passed on, so selecting a day does not keep it from the view.
    return QWidget::eventFilter(watched, event);
}
