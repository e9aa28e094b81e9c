/*
 * Draws the watts of a list of readings, one category per reading, by building a whole new QChart
 * on each change. A new list and a change of the observed chart settings both end in rebuild(),
 * which works from the stored list and reads the settings afresh, so the two can arrive in either
 * order. The finished chart replaces the one in the view as the last step.
 */
#include "LiveChart.h"

#include "LiveFigures.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/NiceAxis.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QLegend>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>

LiveChart::LiveChart(QWidget* parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("liveChart"));
    setRenderHint(QPainter::Antialiasing);
    setFixedHeight(220);
    setAccessibleName(QStringLiteral("Leistung je verfügbarer Quelle"));
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { rebuild(); });
    rebuild();
}

void LiveChart::setReadings(const QList<LiveReading>& readings)
{
    m_readings = readings;
    rebuild();
}

void LiveChart::rebuild()
{
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // Kept so that drawsBars() tells how the chart on view was drawn, not what the settings say at
    // the moment of asking.
    m_bars = ChartSettings::drawsBars();

    QStringList titles;
    // Starts at 0 and is raised to at least 1 for the axis, so an empty list or nothing but zeros
    // still gives a usable range.
    double high = 0;
    for (const LiveReading& reading : m_readings) {
        titles << reading.source.title();
        high = std::max(high, reading.watts.value_or(0));
    }

    auto* x = new QBarCategoryAxis;
    x->setTitleText(QStringLiteral("Quelle"));
    x->append(titles);
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("W"));
    // Whole watts: marks a watt apart at the least, so no two labels read alike.
    NiceAxis::fit(y, 0, std::max(high, 1.0), 1);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    if (m_bars) {
        // One set per feed, stacked on zeros elsewhere, so each bar keeps its
        // feed's colour and the full width of its category.
        auto* series = new QStackedBarSeries;
        series->setBarWidth(ChartSettings::barWidth());
        for (qsizetype i = 0; i < m_readings.size(); ++i) {
            auto* set = new QBarSet(m_readings[i].source.title());
            const QColor color = LiveFigures::color(m_readings[i].source);
            set->setColor(color);
            set->setBorderColor(color);
            for (qsizetype j = 0; j < m_readings.size(); ++j)
                set->append(i == j ? m_readings[i].watts.value_or(0) : 0);
            series->append(set);
        }
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    } else {
        auto* line = new QLineSeries;
        QPen pen(EnergyPalette::generation(), ChartSettings::lineWidth());
        line->setPen(pen);
        line->setColor(EnergyPalette::generation());
        line->setPointsVisible(true);
        line->setMarkerSize(8);
        // The index serves as x because category i is centred on the value i, which puts each
        // point above its title.
        for (qsizetype i = 0; i < m_readings.size(); ++i)
            line->append(double(i), m_readings[i].watts.value_or(0));
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    ChartSurface::keepCategoryLabelsWhole(chart);

    // setChart() hands the previous chart back to the caller, so it has to be deleted here. The
    // view starts out with an empty chart of its own, which the first run removes.
    QChart* previous = this->chart();
    setChart(chart);
    delete previous;
}
