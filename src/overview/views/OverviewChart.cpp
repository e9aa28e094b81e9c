/*
 * Draws one of four kinds of energy chart from a list of rows, using the row index as the x value.
 * New data and changed settings both end in rebuild, which clears the chart, picks the figures for
 * its kind and hands them to a short-lived Builder. The Builder's calls add series and widen a
 * running low and high value; axes takes the y range from these, so it must come after the
 * drawing. The generation chart also turns mouse positions back into instants between the bucket
 * starts.
 */
#include "OverviewChart.h"

#include "core/Dates.h"
#include "overview/OverviewChartSettings.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"

#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <cmath>
#include <functional>

using OverviewFigures::Chart;

namespace {

using Figure = std::function<std::optional<double>(const EnergyRow&)>;

// What one rebuild draws with.
struct Look
{
    // rebuild fills these fields by position, so a field added or moved here needs the same change
    // there.
    bool bars = false;
    double lineWidth = 2;
    double barWidth = 0.7;
    bool points = false;
    bool grid = true;
};

// The miter limit of 10 keeps the tips of steep peaks pointed; Qt's default of 2 would cut them
// off much sooner.
QPen linePen(const QColor& color, double width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Collects the series and the value range of a single rebuild. The chart takes ownership of the
// added series, so they outlive the Builder, which lives on the stack.
class Builder
{
public:
    Builder(QChart* chart, const Look& look, qsizetype count) : m_chart(chart), m_look(look), m_count(count)
    {
    }

    // A line broken at every absent value (unless it bridges them): one
    // series per unbroken run, only the first named in the legend.
    void line(const QString& name, const QColor& color, const QList<std::optional<double>>& values,
              bool bridgeGaps = false)
    {
        // The runs are filled before they join the chart: a point appended to
        // a shown series costs a chart update of its own.
        QList<QList<QPointF>> runs;
        // Tells whether the next value continues the last run. The values 3, absent, 5, 6 give two
        // runs, (0, 3) and (2, 5), (3, 6); with bridgeGaps they give one run through all three
        // points. x stays the index in both cases, so a gap keeps its width.
        bool open = false;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!values[i]) {
                if (!bridgeGaps)
                    open = false;
                continue;
            }
            if (!open)
                runs.append(QList<QPointF>());
            open = true;
            runs.last().append(QPointF(double(i), *values[i]));
            note(*values[i]);
        }
        bool named = false;
        for (const QList<QPointF>& points : std::as_const(runs)) {
            auto* run = new QLineSeries;
            run->setName(name);
            run->setPen(linePen(color, m_look.lineWidth));
            run->setColor(color);
            run->setMarkerSize(7);
            // A value between two gaps is no line; its point keeps it visible.
            run->setPointsVisible(m_look.points || points.size() == 1);
            run->append(points);
            add(run, named);
            named = true;
        }
    }

    // Bars standing side by side, or stacked.
    void bars(bool stacked, const QList<std::pair<QString, QColor>>& sets,
              const QList<QList<std::optional<double>>>& values, bool legend = true)
    {
        // The casts give both branches of the conditional a common type, which the two series
        // classes do not have by themselves.
        QAbstractBarSeries* series = stacked ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                                             : static_cast<QAbstractBarSeries*>(new QBarSeries);
        series->setBarWidth(m_look.barWidth);
        for (qsizetype s = 0; s < sets.size(); ++s) {
            auto* set = new QBarSet(sets[s].first);
            set->setColor(sets[s].second);
            set->setBorderColor(sets[s].second);
            // An absent figure still takes a slot, because a bar's x position is its index in the
            // set; leaving it out would shift the later bars to the left.
            for (const auto& value : values[s]) {
                set->append(value.value_or(0)); // an absent figure draws no bar
                if (value)
                    note(*value);
            }
            series->append(set);
        }
        add(series, !legend);
        if (stacked) {
            // Stacks reach the sum of their positive (or negative) parts.
            for (qsizetype i = 0; i < m_count; ++i) {
                // Parts of 3, -1 and 2 in one stack reach up to 5 and down to -1. The single
                // values noted above would give only 3 and -1 and cut the stack off. A column
                // shorter than the count yields an absent value here and adds nothing.
                double up = 0, down = 0;
                for (const auto& column : values) {
                    const double v = column.value(i).value_or(0);
                    (v >= 0 ? up : down) += v;
                }
                note(up);
                note(down);
            }
        }
    }

    // Points of their own colour, on top of a line.
    void dots(const QColor& color, const QList<std::optional<double>>& values)
    {
        // These values are not noted for the y range; the line drawn over the same figures has to
        // do that. Absent values can be skipped here, since a scatter point carries its own x.
        auto* scatter = new QScatterSeries;
        scatter->setColor(color);
        scatter->setBorderColor(color);
        scatter->setMarkerSize(8);
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values[i])
                scatter->append(double(i), *values[i]);
        }
        add(scatter, true);
    }

    // Like dots, this leaves the y range to the line drawn over the same figures. rebuild adds the
    // area before that line, so the line lies on top of the fill.
    void area(const QColor& color, const QList<std::pair<qsizetype, double>>& points)
    {
        auto* upper = new QLineSeries;
        for (const auto& [index, value] : points)
            upper->append(double(index), value);
        auto* area = new QAreaSeries(upper);
        upper->setParent(area); // the area does not own its edge
        QColor fill = color;
        fill.setAlphaF(0.1f);
        area->setBrush(fill);
        area->setPen(Qt::NoPen);
        add(area, true);
    }

    // Covers the same span as the x axis, half a step beyond the first and last index: with 12
    // rows from -0.5 to 11.5. Its height of 0 is within the y range because axes includes zero in
    // any case.
    void zeroRule(const QColor& color)
    {
        auto* rule = new QLineSeries;
        rule->append(-0.5, 0);
        rule->append(double(m_count) - 0.5, 0);
        QColor pen = color;
        pen.setAlphaF(0.4f);
        rule->setPen(QPen(pen, 1));
        add(rule, true);
    }

    void axes(const QList<EnergyRow>& buckets, Resolution resolution)
    {
        auto* x = new QCategoryAxis;
        // Puts a label at the index it names; by default a category label is centred between two
        // limits.
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // Categories must be appended with rising positions and distinct texts, as QCategoryAxis
        // does not accept a label it already has or a limit that does not rise.
        x->setStartValue(-0.5);
        // Axis labels are drawn as rich text: the line break is "<br>".
        for (qsizetype position : OverviewFigures::axisPositions(buckets.size()))
            x->append(OverviewFigures::axisLabel(buckets[position].date, resolution)
                          .replace(QLatin1Char('\n'), QStringLiteral("<br>")),
                      double(position));
        x->setRange(-0.5, double(buckets.size()) - 0.5);
        x->setGridLineVisible(m_look.grid);
        QFont labels = x->labelsFont();
        labels.setPixelSize(12);
        x->setLabelsFont(labels);

        auto* y = new QValueAxis;
        y->setTitleText(QStringLiteral("kWh"));
        y->setGridLineVisible(m_look.grid);
        y->setLabelFormat(QStringLiteral("%.0f"));
        y->setLabelsFont(labels);
        // The range includes zero and spans at least 1. No data gives 0 to 1, values from 2 to 8
        // give 0 to 8, and a lone -3 gives -3 to 0.
        double low = std::min(0.0, m_low), high = std::max(m_high, low + 1);
        y->setRange(low, high);
        y->applyNiceNumbers();
        // Tested after applyNiceNumbers, which may have widened the range. On a short axis, ticks
        // such as 0.5 and 1.5 would otherwise be shown as rounded whole numbers.
        if (y->max() - y->min() <= 5)
            y->setLabelFormat(QStringLiteral("%.1f"));

        ChartSurface::attachAxes(m_chart, x, y);
    }

private:
    void add(QAbstractSeries* series, bool hiddenInLegend)
    {
        // The legend creates its markers when the series joins the chart, so they can be hidden
        // only after this call.
        m_chart->addSeries(series);
        if (hiddenInLegend) {
            for (QLegendMarker* marker : m_chart->legend()->markers(series))
                marker->setVisible(false);
        }
    }

    void note(double value)
    {
        // Only finite values may widen the range; a single infinity would leave the axis without
        // usable bounds.
        if (!std::isfinite(value))
            return;
        m_low = std::min(m_low, value);
        m_high = std::max(m_high, value);
    }

    QChart* m_chart;
    Look m_look;
    qsizetype m_count;
    // Starting at zero means the low value cannot rise above zero and the high value cannot fall
    // below it.
    double m_low = 0;
    double m_high = 0;
};

// Returns one entry per row and keeps absent figures as absent, so an index in the result is also
// the row index that the drawing calls use as x.
QList<std::optional<double>> column(const QList<EnergyRow>& buckets, const Figure& figure)
{
    QList<std::optional<double>> values;
    values.reserve(buckets.size());
    for (const EnergyRow& row : buckets)
        values.append(figure(row));
    return values;
}

} // namespace

OverviewChart::OverviewChart(Chart kind, QWidget* parent) : QChartView(new QChart, parent), m_kind(kind)
{
    setObjectName(QStringLiteral("overviewChart"));
    ChartSurface::prepare(this);
    QChart* chart = this->chart();
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setVisible(kind == Chart::generation || kind == Chart::comparison);
    // The cursor marks the one kind for which the mouse handlers below report a position.
    if (kind == Chart::generation)
        setCursor(Qt::CrossCursor);

    QStringList keys = ChartSettings::keys() + OverviewChartSettings::keys();
    ObservedSettings::shared().watch(this, keys, [this] { rebuild(); });
    // The first drawing, made before any data has been set.
    rebuild();
}

void OverviewChart::setData(const QList<EnergyRow>& buckets, Resolution resolution)
{
    m_buckets = buckets;
    m_resolution = resolution;
    rebuild();
}

void OverviewChart::rebuild()
{
    QChart* chart = this->chart();
    ChartSurface::clear(chart);
    setFixedHeight(int(OverviewChartSettings::height()));

    // The settings are read once, so the series of one rebuild share the same look.
    const Look look{ChartSettings::drawsBars(), ChartSettings::lineWidth(), ChartSettings::barWidth(),
                    OverviewChartSettings::points(), OverviewChartSettings::grid()};
    const QColor teal = EnergyPalette::generation();
    Builder draw(chart, look, m_buckets.size());
    switch (m_kind) {
    case Chart::generation: {
        const auto house = column(m_buckets, [](const EnergyRow& row) { return row.house; });
        const auto studio = column(m_buckets, [](const EnergyRow& row) { return row.studio; });
        if (look.bars) {
            // Stacked, so the height of the whole bar shows the sum of both plants; as lines they
            // are drawn separately.
            draw.bars(true,
                      {{QStringLiteral("PV Haus"), EnergyPalette::house()},
                       {QStringLiteral("PV Atelier"), EnergyPalette::studio()}},
                      {house, studio});
        } else {
            draw.line(QStringLiteral("PV Haus"), EnergyPalette::house(), house);
            draw.line(QStringLiteral("PV Atelier"), EnergyPalette::studio(), studio);
        }
        break;
    }
    case Chart::comparison: {
        const auto generation = column(m_buckets, [](const EnergyRow& row) { return row.generation(); });
        const auto wallbox = column(m_buckets, [](const EnergyRow& row) { return row.wallbox; });
        if (look.bars) {
            draw.bars(false,
                      {{QStringLiteral("PV gesamt"), teal},
                       {QStringLiteral("Wallbox erfasst"), EnergyPalette::wallbox()}},
                      {generation, wallbox});
        } else {
            draw.line(QStringLiteral("PV gesamt"), teal, generation);
            draw.line(QStringLiteral("Wallbox erfasst"), EnergyPalette::wallbox(), wallbox);
        }
        break;
    }
    case Chart::remainder: {
        const auto balance = column(m_buckets, [](const EnergyRow& row) { return row.balance(); });
        // Splits the balance by sign so that negative parts get their own colour. The values 4,
        // -2, absent become 4, absent, absent and absent, -2, absent. At most one of the two is
        // present at an index, so stacking the bars puts both in the same place and not side by
        // side.
        QList<std::optional<double>> positive, negative;
        for (const auto& value : balance) {
            const bool below = value && *value < 0;
            positive.append(below ? std::nullopt : value);
            negative.append(below ? value : std::nullopt);
        }
        if (look.bars) {
            draw.bars(true,
                      {{QStringLiteral("Rechnerischer Rest"), teal},
                       {QStringLiteral("Rechnerischer Rest negativ"), EnergyPalette::consumption()}},
                      {positive, negative}, false);
        } else {
            // The line uses the unsplit balance and so runs on through a change of sign; the dots
            // then mark its negative points.
            draw.line(QStringLiteral("Rechnerischer Rest"), teal, balance);
            draw.dots(EnergyPalette::consumption(), negative);
        }
        draw.zeroRule(palette().color(QPalette::WindowText));
        break;
    }
    case Chart::cumulative: {
        // Drawn at the buckets it belongs to, so the axis marks stay those of the other charts.
        QList<std::optional<double>> totals(m_buckets.size());
        QList<std::pair<qsizetype, double>> points;
        // Moves forward only, so the cumulative points must come in the date order of the buckets;
        // a date not found among them would use up the index and drop the points after it. With
        // buckets for January, February and March and points for January and March, entries 0 and
        // 2 are filled and 1 stays absent. The line drawn below bridges that gap.
        qsizetype index = 0;
        for (const OverviewFigures::Cumulative& point : OverviewFigures::cumulative(m_buckets)) {
            while (index < m_buckets.size() && m_buckets[index].date != point.date)
                ++index;
            if (index < m_buckets.size()) {
                totals[index] = point.value;
                points.append({index, point.value});
            }
        }
        if (look.bars) {
            draw.bars(false, {{QStringLiteral("Kumulierte Erzeugung"), teal}}, {totals}, false);
        } else {
            draw.area(teal, points);
            draw.line(QStringLiteral("Kumulierte Erzeugung"), teal, totals, true);
        }
        break;
    }
    }
    draw.axes(m_buckets, m_resolution);
    ChartAccessibility::describe(this, OverviewFigures::descriptor(m_kind, m_buckets));
}

std::optional<QDateTime> OverviewChart::instantAt(QPointF position) const
{
    if (m_buckets.isEmpty())
        return std::nullopt;
    const double x = chart()->mapToValue(position).x();
    // Positions left of the first mark or right of the last count as that mark, which also keeps
    // the index below within the list.
    const double clamped = std::clamp(x, 0.0, double(m_buckets.size() - 1));
    const auto before = qsizetype(std::floor(clamped));
    const QDateTime start = Dates::startOfDay(m_buckets[before].date);
    // The last bucket has no following start to interpolate towards.
    if (before + 1 >= m_buckets.size())
        return start;
    const QDateTime next = Dates::startOfDay(m_buckets[before + 1].date);
    // Interpolates over the real distance between the two starts, so months of different length
    // and days with a clock change come out right. With daily buckets, x = 1.25 lies a quarter of
    // the way from the second start to the third, which is 6 hours into a day of 24.
    return start.addMSecs(qint64(std::llround((clamped - double(before)) * double(start.msecsTo(next)))));
}

void OverviewChart::mousePressEvent(QMouseEvent* event)
{
    QChartView::mousePressEvent(event);
    if (m_kind != Chart::generation || event->button() != Qt::LeftButton)
        return;
    // A press counts only inside the plot, so clicks on the legend or the axis labels pick
    // nothing.
    if (chart()->plotArea().contains(event->position()))
        if (const auto instant = instantAt(event->position()))
            emit positionPicked(*instant);
}

void OverviewChart::mouseMoveEvent(QMouseEvent* event)
{
    QChartView::mouseMoveEvent(event);
    // A move event names no single button, so the held buttons are tested. There is no plot check
    // as for a press: a drag beyond the left or right edge goes on reporting the first or last
    // bucket start.
    if (m_kind != Chart::generation || !(event->buttons() & Qt::LeftButton))
        return;
    if (const auto instant = instantAt(event->position()))
        emit positionPicked(*instant);
}
