#include "PVResultChart.h"

#include "core/Dates.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/ChartDescription.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/TimeAxis.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QHash>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

namespace {

constexpr double dayMs = 86400000.0;
// More marks than a chart is wide in pixels only cost drawing time: decades
// of days are drawn at most this many apart, the description keeps them all.
constexpr qsizetype maximumMarks = 400;

// The Brussels midnight of a day key in ms since 1970. Every run hands the
// same days again, and the zone arithmetic is the costly part of a redraw,
// so the days met are kept (GUI thread only; a century is 36,525 entries).
std::optional<double> at(const PVReturn& point)
{
    static QHash<QString, double> midnights;
    if (const auto found = midnights.constFind(point.day); found != midnights.constEnd())
        return *found;
    const std::optional<QDate> day = Dates::parse(point.day);
    if (!day)
        return std::nullopt;
    const double ms = double(Dates::startOfDay(*day).toMSecsSinceEpoch());
    midnights.insert(point.day, ms);
    return ms;
}

} // namespace

PVResultChart::PVResultChart(Kind kind, QList<PVReturn> points, QColor color, QWidget* parent)
    : QChartView(new QChart, parent), m_kind(kind), m_points(std::move(points)), m_color(color)
{
    setObjectName(kind == Kind::balance ? QStringLiteral("pvBalanceChart")
                                        : QStringLiteral("pvRunningTotalChart"));
    ChartSurface::prepare(this);
    setFixedHeight(kind == Kind::balance ? 220 : 180);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    chart()->legend()->setVisible(kind == Kind::balance);
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { rebuild(); });
    rebuild();
}

void PVResultChart::setPoints(QList<PVReturn> points)
{
    m_points = std::move(points);
    // The same presentation over the same days only moves the values: the
    // series and the y range take them, the axes and their labels stay.
    const Drawn drawn = draw();
    if (!redraw(drawn))
        build(drawn);
}

double PVResultChart::valueOf(const PVReturn& point) const
{
    return m_kind == Kind::balance ? point.balance : point.income;
}

void PVResultChart::rebuild()
{
    build(draw());
}

QString PVResultChart::seriesName() const
{
    return m_kind == Kind::balance ? QStringLiteral("Saldo nach Investition")
                                   : QStringLiteral("Kumulierter Teilertrag");
}

PVResultChart::Drawn PVResultChart::draw() const
{
    Drawn drawn;
    drawn.bars = ChartSettings::drawsBars();
    const bool balance = m_kind == Kind::balance;
    double& low = drawn.low;
    double& high = drawn.high;
    double& bottom = drawn.bottom;
    double& top = drawn.top;
    bool any = false;
    drawn.description = {balance ? QStringLiteral("PV-Amortisationsverlauf")
                                 : QStringLiteral("Bewerteter PV-Teilertrag"),
                         QStringLiteral("Euro"),
                         {{seriesName(), {}}}};
    QList<EnergyChartAccessibility::Point>& described = drawn.description.series[0].points;
    described.reserve(m_points.size());
    // Each mark stands for the days up to it; the series are running sums,
    // so the last day of a stretch stands for it.
    const qsizetype stride = std::max<qsizetype>(1, (m_points.size() + maximumMarks - 1) / maximumMarks);
    const double half = ChartSettings::barWidth() * dayMs * double(stride) / 2;
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        const PVReturn& point = m_points[i];
        const bool marked = (m_points.size() - 1 - i) % stride == 0;
        const std::optional<double> x = at(point);
        if (!x)
            continue;
        const double value = valueOf(point);
        if (!any) {
            low = *x;
            high = *x;
        }
        any = true;
        low = std::min(low, *x);
        high = std::max(high, *x);
        bottom = std::min(bottom, value);
        top = std::max(top, value);
        if (drawn.bars && marked)
            drawn.marks.append({*x + dayMs / 2 - half, *x + dayMs / 2 + half, value, 0});
        else if (marked || i == 0)
            drawn.line.append(QPointF(*x, value));
        // In UTC: the description reads only the instant, and a zone would
        // be looked up for each of thousands of days.
        described.append({QDateTime::fromMSecsSinceEpoch(qint64(*x), Qt::UTC), value});
    }
    if (drawn.bars)
        high += dayMs;
    if (high <= low)
        high = low + dayMs;
    if (top - bottom < 1)
        top = bottom + 1;
    return drawn;
}

void PVResultChart::showRange(QValueAxis* y, const Drawn& drawn)
{
    // Nice numbers from the default five ticks, as a new axis gets them,
    // worked out on an axis of no chart: each change of a shown axis lays
    // its labels out anew, so it is told only the outcome.
    QValueAxis nice;
    nice.setRange(drawn.bottom, drawn.top);
    nice.applyNiceNumbers();
    if (y->tickCount() != nice.tickCount())
        y->setTickCount(nice.tickCount());
    if (y->min() != nice.min() || y->max() != nice.max())
        y->setRange(nice.min(), nice.max());
}

bool PVResultChart::redraw(const Drawn& drawn)
{
    QChart* chart = this->chart();
    if (drawn.bars != m_bars || drawn.low != m_low || drawn.high != m_high)
        return false;
    const QList<QAbstractSeries*> series = chart->series();
    auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    if (series.isEmpty() || !y)
        return false;
    if (m_bars) {
        auto* area = qobject_cast<QAreaSeries*>(series[0]);
        if (!area || !area->upperSeries() || !area->lowerSeries())
            return false;
        // The outline as a new area would have it. Such an area is made the
        // child of its upper edge, its edges its own children: it is set
        // free of that edge before it goes, with them.
        QAreaSeries* fresh = ChartSurface::bars(drawn.marks, m_color);
        area->upperSeries()->replace(fresh->upperSeries()->points());
        area->lowerSeries()->replace(fresh->lowerSeries()->points());
        fresh->setParent(nullptr);
        delete fresh;
    } else {
        auto* line = qobject_cast<QLineSeries*>(series[0]);
        if (!line)
            return false;
        line->replace(drawn.line);
    }
    showRange(y, drawn);
    ChartAccessibility::describe(this, drawn.description);
    return true;
}

void PVResultChart::build(const Drawn& drawn)
{
    QChart* chart = this->chart();
    ChartSurface::clear(chart);
    m_bars = drawn.bars;
    m_low = drawn.low;
    m_high = drawn.high;
    const bool balance = m_kind == Kind::balance;
    const QString name = seriesName();
    if (m_bars) {
        QAreaSeries* area = ChartSurface::bars(drawn.marks, m_color);
        area->setName(name);
        chart->addSeries(area);
    } else {
        auto* line = new QLineSeries;
        line->setName(name);
        line->setPen(QPen(m_color, ChartSettings::lineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        line->replace(drawn.line);
        chart->addSeries(line);
    }
    for (QLegendMarker* marker : chart->legend()->markers())
        marker->setVisible(false);

    if (balance) {
        auto* rule = new QLineSeries;
        rule->setName(QStringLiteral("Amortisation"));
        QColor dimmed = palette().color(QPalette::WindowText);
        dimmed.setAlphaF(0.55f);
        QPen pen(dimmed, 1, Qt::CustomDashLine);
        pen.setDashPattern({4, 4});
        rule->setPen(pen);
        rule->append(drawn.low, 0);
        rule->append(drawn.high, 0);
        chart->addSeries(rule);
    }

    // Every value stands for a whole day: the axis names days, never hours.
    QCategoryAxis* x = TimeAxis::brusselsCalendar(drawn.low, drawn.high);
    auto* y = new QValueAxis;
    y->setTitleText(balance ? QStringLiteral("Saldo €") : QStringLiteral("Bewerteter Ertrag €"));
    showRange(y, drawn);
    y->setLabelFormat(QStringLiteral("%.0f"));
    ChartSurface::attachAxes(chart, x, y);
    ChartSurface::keepValueTitleWhole(chart);

    ChartAccessibility::describe(this, drawn.description);
}
