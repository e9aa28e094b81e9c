/*
 * Draws one channel's power over time, or a single note label when no sample carries a power
 * value. The constructor picks one of the two for the widget's whole life; in the note case the
 * chart pointers stay null, which is how update() knows to refuse. Otherwise the constructor and
 * update() store samples and subtitle and then call rebuild(), which derives series, axes and the
 * accessibility description from m_samples alone. The chart card gets the same rebuild() as its
 * callback. Because rebuild() needs at least one power value, both callers test hasPower() first.
 */
#include "ShellyHistoryChart.h"

#include "platform/ChartSettings.h"
#include "sources/shelly/ShellyHistory.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartCard.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Style.h"
#include "ui/views/TimeAxis.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

using Style::TextStyle;

namespace {

const QString emptyText = QStringLiteral("Noch kein Leistungsverlauf für diesen Zeitraum. Neue Messpunkte "
                                         "werden jede Minute erfasst.");
const QString baseSubtitle =
    QStringLiteral("Gemessene Leistung mit Vorzeichen · Messlücken über 3 Minuten bleiben offen");
const QString warningSuffix = QStringLiteral(" · Gerätehinweise vorhanden; Messzuordnung prüfen");

constexpr double minuteMs = 60000;
// A dot of 12 square points.
constexpr double dotDiameter = 4;

// The x coordinate of an instant. Present-day values are near 1.8e12, far below 2^53, so a double
// holds each millisecond exactly.
double msecs(const QDateTime& instant)
{
    return double(instant.toMSecsSinceEpoch());
}

// Opacity is 0.62 × 0.4 = 0.248. The colour comes from the current palette on each rebuild.
QColor secondaryRule(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.62f * 0.4f);
    return color;
}

// The shared Brussels time axis with smaller labels.
QCategoryAxis* timeAxis(double low, double high)
{
    QCategoryAxis* axis = TimeAxis::brussels(low, high);
    QFont labels = axis->labelsFont();
    labels.setPixelSize(11);
    axis->setLabelsFont(labels);
    return axis;
}

// Guards rebuild(), which takes first() and last() of the points and dereferences their watts.
bool hasPower(const QList<ShellySample>& samples)
{
    return std::any_of(samples.cbegin(), samples.cend(),
                       [](const ShellySample& sample) { return sample.watts.has_value(); });
}

// One sample with an error code is enough to add the warning, even if that sample has no power
// value.
QString subtitleOf(const QList<ShellySample>& samples)
{
    const bool warned = std::any_of(samples.cbegin(), samples.cend(),
                                    [](const ShellySample& sample) { return !sample.errors.isEmpty(); });
    return baseSubtitle + (warned ? warningSuffix : QString());
}

} // namespace

ShellyHistoryChart::ShellyHistoryChart(QList<ShellySample> samples, const QString& title, QWidget* parent)
    : QFrame(parent), m_samples(std::move(samples)), m_title(title)
{
    setObjectName(QStringLiteral("shellyHistory"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // Returning here leaves m_view null, so chartView() is null and update() returns false.
    if (!hasPower(m_samples)) {
        QLabel* empty = Style::secondaryLabel(emptyText, TextStyle::callout, this);
        empty->setObjectName(QStringLiteral("shellyHistoryEmpty"));
        column->addWidget(empty);
        return;
    }

    m_subtitle = subtitleOf(m_samples);

    column->setSpacing(12);
    const ChartCard card =
        ChartCard::build(this, column, m_title, m_subtitle,
                         {QStringLiteral("shellyHistoryTitle"), QStringLiteral("shellyHistorySubtitle"),
                          QStringLiteral("shellyHistoryChart")},
                         chartHeight, [this] { rebuild(); });
    m_subtitleLabel = card.subtitle;
    m_view = card.view;
    m_tools = card.tools;
    // Runs only after the card's pointers are stored, because rebuild() draws through m_view.
    rebuild();
}

bool ShellyHistoryChart::update(QList<ShellySample> samples)
{
    // Tested before anything is assigned, so a refused window leaves the old drawing and samples
    // intact.
    if (!m_view || !hasPower(samples))
        return false;
    m_samples = std::move(samples);
    m_subtitle = subtitleOf(m_samples);
    m_subtitleLabel->setText(m_subtitle);
    m_tools->setSubtitle(m_subtitle);
    rebuild();
    return true;
}

void ShellyHistoryChart::rebuild()
{
    QChart* chart = m_view->chart();
    ChartSurface::clear(chart);

    const QList<ShellyHistory::Point> points = ShellyHistory::segmented(m_samples);
    const QColor color = EnergyPalette::wallbox();
    double low = msecs(points.first().sample.received);
    double high = msecs(points.last().sample.received);
    // Starting at 0 keeps the zero rule in range: values from 200 to 500 give 0 to 500, values
    // from -300 to -100 give -300 to 0.
    double bottom = 0, top = 0;
    for (const ShellyHistory::Point& point : points) {
        bottom = std::min(bottom, *point.sample.watts);
        top = std::max(top, *point.sample.watts);
    }

    if (ChartSettings::drawsBars()) {
        // A bar a minute, centred in its minute.
        const double half = std::clamp(ChartSettings::barWidth(), 0.0, 1.0) * minuteMs / 2;
        QList<ChartSurface::Bar> bars;
        bars.reserve(points.size());
        for (const ShellyHistory::Point& point : points) {
            // With a bar width of 0.8, half is 24000 ms. A sample received at 14:03:05 falls in
            // minute 14:03:00 with centre 14:03:30, so its bar runs from 14:03:06 to 14:03:54.
            const double minute = std::floor(msecs(point.sample.received) / minuteMs) * minuteMs;
            const double centre = minute + minuteMs / 2;
            bars.append({centre - half, centre + half, *point.sample.watts});
        }
        // The axis follows the bar edges, not the receipt times, so the outer bars are not cut
        // off.
        low = bars.first().from;
        high = bars.last().to;
        QAreaSeries* area = ChartSurface::bars(bars, color);
        area->setName(QStringLiteral("Leistung W"));
        chart->addSeries(area);
    } else {
        const bool dots = points.size() <= maxDottedPoints;
        QList<ChartSurface::Vertex> vertices;
        vertices.reserve(points.size());
        for (const ShellyHistory::Point& point : points)
            vertices.append({msecs(point.sample.received), *point.sample.watts, point.segment});
        const QPen pen(color, ChartSettings::lineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        for (QLineSeries* line :
             ChartSurface::addSegmentedLines(chart, vertices, pen, QStringLiteral("Abschnitt "))) {
            line->setPointsVisible(dots);
            line->setMarkerSize(dotDiameter);
        }
    }
    // A single point has low equal to high. At 14:03:05 it gets an axis from 14:02:05 to 14:04:05.
    if (high - low < minuteMs) {
        low -= minuteMs;
        high += minuteMs;
    }

    // Added after the widening, so the rule spans the final time range.
    auto* zero = new QLineSeries;
    zero->setName(QStringLiteral("Null"));
    zero->append(low, 0);
    zero->append(high, 0);
    zero->setPen(QPen(secondaryRule(palette()), 1));
    chart->addSeries(zero);

    QCategoryAxis* x = timeAxis(low, high);
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("W"));
    // Avoids a range without height: if all values are 0, the axis runs from 0 to 1.
    y->setRange(bottom, std::max(top, bottom + 1));
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    QFont labels = y->labelsFont();
    labels.setPixelSize(11);
    y->setLabelsFont(labels);
    ChartSurface::attachAxes(chart, x, y);

    // Built from m_samples, not from the points, so samples without power are passed on with their
    // empty value.
    EnergyChartAccessibility description{m_title, QStringLiteral("Watt"), {{m_title, {}}}};
    for (const ShellySample& sample : m_samples)
        description.series.first().points.append({sample.received, sample.watts});
    ChartAccessibility::describe(m_view, description);
}
