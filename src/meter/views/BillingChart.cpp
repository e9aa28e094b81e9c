/*
 * Draws one billing period either as meter values against the official start line or as buffers
 * against a zero line. setPeriod() and changes to the watched settings both end in rebuild(),
 * which derives positions, series, reference line, value range and accessible description anew
 * from the stored period. The order inside rebuild() matters: m_bars decides how positions are
 * counted, and m_range must be set before addAxes() reads it. Points are expected in date order,
 * because the first and last one set the horizontal limits of the line drawing.
 */
#include "BillingChart.h"

#include "core/Dates.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/ChartDescription.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/DayAxis.h"
#include "ui/views/NiceAxis.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

constexpr int counterHeight = 270;
constexpr int bufferHeight = 190;
constexpr qsizetype maximumAxisLabels = 6;

// Bars, lines and the accessible description take their numbers from here, so they agree on what a
// point is worth in either kind of chart.
double valueOf(BillingChart::Kind kind, const BillingPoint& point)
{
    return kind == BillingChart::Kind::counter ? point.reading.value : point.buffer();
}

QColor secondary(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

// Legend markers exist only once the series belongs to the chart, so this has to run after
// addSeries(); before that the loop finds nothing to hide.
void hideInLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

} // namespace

BillingChart::BillingChart(Kind kind, QWidget* parent) : QChartView(new QChart, parent), m_kind(kind)
{
    setObjectName(kind == Kind::counter ? QStringLiteral("billingCounterChart")
                                        : QStringLiteral("billingBufferChart"));
    ChartSurface::prepare(this);
    setFixedHeight(kind == Kind::counter ? counterHeight : bufferHeight);
    QChart* chart = this->chart();
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setVisible(kind == Kind::counter);

    // The redraw uses the stored period, so a settings change needs no new setPeriod() call.
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { rebuild(); });
    rebuild();
}

QString BillingChart::heading(Kind kind)
{
    return kind == Kind::counter ? QStringLiteral("Zählerstand seit der offiziellen Ablesung")
                                 : QStringLiteral("Puffer seit der Ablesung");
}

QString BillingChart::title(Kind kind)
{
    return kind == Kind::counter ? QStringLiteral("Zählerstand seit der Ablesung")
                                 : QStringLiteral("Puffer seit der Ablesung");
}

BillingChart::Range BillingChart::counterDomain(double startValue, const QList<BillingPoint>& points,
                                                bool bars)
{
    // Starting from the start value keeps the official line in range even when all readings lie on
    // one side of it.
    double lo = startValue, hi = startValue;
    for (const BillingPoint& point : points) {
        lo = std::min(lo, point.reading.value);
        hi = std::max(hi, point.reading.value);
    }
    // Start 1000 with readings from 900 to 1050 spans 150, so the margin is 15 and the range 885
    // to 1065. Without readings the span is 0 and the floor of 10 gives 990 to 1010.
    const double margin = std::max((hi - lo) * 0.1, 10.0);
    Range range{lo - margin, hi + margin};
    // Bars grow from zero, so zero has to be visible: 885 to 1065 becomes 0 to 1065.
    if (bars)
        range = Range{std::min(range.lower, 0.0), std::max(range.upper, 0.0)};
    return range;
}

void BillingChart::setPeriod(double startValue, const QList<BillingPoint>& points)
{
    m_startValue = startValue;
    m_points = points;
    rebuild();
}

void BillingChart::rebuild()
{
    QChart* chart = this->chart();
    ChartSurface::clear(chart);
    m_bars = ChartSettings::drawsBars();
    const bool counter = m_kind == Kind::counter;
    const QColor dimmed = secondary(this);
    const QColor primary = palette().color(QPalette::WindowText);

    // Lines stand at their day; bars take one slot each, in reading order.
    QList<double> positions;
    const QDate first = m_points.isEmpty() ? QDate() : m_points.constFirst().reading.date();
    for (qsizetype i = 0; i < m_points.size(); ++i)
        positions.append(m_bars ? double(i) : double(first.daysTo(m_points[i].reading.date())));
    // Half a unit of room on each side keeps the outermost marks off the edge. Readings on days 0,
    // 3 and 9 give -0.5 to 9.5 as lines; as bars in slots 0, 1 and 2 they give -0.5 to 2.5.
    const double left = m_bars ? -0.5 : (positions.isEmpty() ? 0.0 : positions.constFirst()) - 0.5;
    const double right =
        m_bars ? double(m_points.size()) - 0.5 : (positions.isEmpty() ? 0.0 : positions.constLast()) + 0.5;

    const QString seriesName = counter ? QStringLiteral("Zählerstand") : QStringLiteral("Puffer");
    if (m_bars) {
        auto* series = new QBarSeries;
        series->setBarWidth(ChartSettings::barWidth());
        auto* set = new QBarSet(seriesName);
        set->setColor(dimmed);
        set->setBorderColor(dimmed);
        for (const BillingPoint& point : m_points)
            set->append(valueOf(m_kind, point));
        series->append(set);
        chart->addSeries(series);
    } else {
        auto* line = new QLineSeries;
        line->setName(seriesName);
        line->setPen(QPen(dimmed, ChartSettings::lineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (qsizetype i = 0; i < m_points.size(); ++i)
            line->append(positions[i], valueOf(m_kind, m_points[i]));
        chart->addSeries(line);
        // The dots show where readings really exist on the connecting line. They repeat its data,
        // so their legend entry is hidden.
        if (counter) {
            auto* dots = new QScatterSeries;
            dots->setColor(dimmed);
            dots->setBorderColor(dimmed);
            dots->setMarkerSize(8);
            for (qsizetype i = 0; i < m_points.size(); ++i)
                dots->append(positions[i], m_points[i].reading.value);
            chart->addSeries(dots);
            hideInLegend(chart, dots);
        }
    }

    auto* rule = new QLineSeries;
    if (counter) {
        rule->setName(QStringLiteral("Offizielle Ablesung"));
        QPen pen(primary, 2, Qt::CustomDashLine);
        pen.setDashPattern({3, 2}); // in pen widths: 6 on, 4 off
        rule->setPen(pen);
    } else {
        QPen pen(dimmed, 1, Qt::CustomDashLine);
        pen.setDashPattern({4, 4});
        rule->setPen(pen);
    }
    // Two points at the outer limits carry the line across the whole plot, past the first and last
    // reading.
    const double ruleValue = counter ? m_startValue : 0.0;
    rule->append(left, ruleValue);
    rule->append(right, ruleValue);
    chart->addSeries(rule);

    if (counter) {
        m_range = counterDomain(m_startValue, m_points, m_bars);
    } else {
        // Both limits start at zero so that the zero line stays in view when all buffers share one
        // sign.
        double lo = 0, hi = 0;
        for (const BillingPoint& point : m_points) {
            lo = std::min(lo, point.buffer());
            hi = std::max(hi, point.buffer());
        }
        // Buffers of exactly 0, or no readings, give -0.5 to 0.5 here instead of a range without
        // height.
        if (hi - lo < 1) {
            lo -= 0.5;
            hi += 0.5;
        }
        m_range = Range{lo, hi};
    }
    addAxes(positions, left, right);

    EnergyChartAccessibility description{title(m_kind), QStringLiteral("kWh"), {{seriesName, {}}}};
    for (const BillingPoint& point : m_points)
        description.series[0].points.append(
            {Dates::startOfDay(point.reading.date()), valueOf(m_kind, point)});
    ChartAccessibility::describe(this, description);
}

void BillingChart::addAxes(const QList<double>& positions, double left, double right)
{
    QChart* chart = this->chart();
    const QString dated = QStringLiteral("d. MMM yy");
    QCategoryAxis* x = nullptr;
    // The day axis counts from the first reading, so an empty period must take this branch in
    // either drawing mode.
    if (m_bars || m_points.isEmpty()) {
        // Bars stand in reading order: a handful of them is named by its day.
        x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        x->setStartValue(left);
        // Dividing with rounding up keeps the labels to six at most: 6 readings give step 1, 7
        // give 12 / 6 = 2 and four labels, 20 give 25 / 6 = 4 and five labels.
        const qsizetype step =
            std::max<qsizetype>(1, (positions.size() + maximumAxisLabels - 1) / maximumAxisLabels);
        for (qsizetype i = 0; i < positions.size(); i += step)
            x->append(Dates::locale().toString(m_points[i].reading.date(), dated), positions[i]);
        x->setRange(left, right);
    } else {
        // Lines stand at their day, counted from the first reading.
        x = new DayAxis(left, right, DayAxis::Formats{dated, dated, dated},
                        m_points.constFirst().reading.date().toJulianDay());
    }

    auto* y = new QValueAxis;
    y->setTitleText(m_kind == Kind::counter ? QStringLiteral("Zählerstand · kWh")
                                            : QStringLiteral("Startstand − aktueller Stand · kWh"));
    y->setRange(m_range.lower, m_range.upper);
    // This rounds the limits on the axis alone; m_range, and so range(), keeps the unrounded
    // values. The marks are therefore set from the axis's own limits.
    if (m_kind == Kind::buffer)
        y->applyNiceNumbers();
    // The counter keeps its exact range; its marks still fall on round values.
    NiceAxis::mark(y, y->min(), y->max());

    ChartSurface::attachAxes(chart, x, y);
    ChartSurface::keepValueTitleWhole(chart);
}
