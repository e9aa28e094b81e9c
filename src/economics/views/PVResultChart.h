#pragma once

#include "economics/PVReturn.h"
#include "ui/ChartDescription.h"
#include "ui/views/ChartSurface.h"

#include <QChartView>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class QValueAxis;

// One of the two charts of a plant's valuation: the balance after the
// investment with the zero rule "Amortisation", or the running total of the
// valued income. Each point stands at its day's Brussels midnight; the
// chart follows the shared chart settings wherever they change.
class PVResultChart : public QChartView
{
    Q_OBJECT

public:
    enum class Kind
    {
        balance,
        runningTotal
    };

    // `points` as drawn: for the running total already accumulated.
    PVResultChart(Kind kind, QList<PVReturn> points, QColor color, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    // Other points: over the same days in the same presentation only the
    // series and the y range change; other days draw the chart anew.
    void setPoints(QList<PVReturn> points);
    // What the last redraw used.
    bool drawsBars() const { return m_bars; }

private:
    // What a redraw shows: the x range, the y values' range, the marks of the
    // presentation and the description, which keeps every day.
    struct Drawn
    {
        bool bars = false;
        double low = 0, high = 1, bottom = 0, top = 0;
        QList<QPointF> line;
        QList<ChartSurface::Bar> marks;
        EnergyChartAccessibility description;
    };
    Drawn draw() const;
    // The chart drawn anew: series and axes replaced.
    void build(const Drawn& drawn);
    // The values moved into the series in place; false when the presentation
    // or the days changed, which takes a build.
    bool redraw(const Drawn& drawn);
    static void showRange(QValueAxis* y, const Drawn& drawn);
    QString seriesName() const;
    void rebuild();
    double valueOf(const PVReturn& point) const;

    Kind m_kind;
    QList<PVReturn> m_points;
    QColor m_color;
    bool m_bars = false;
    // The x range the axes were made for.
    double m_low = 0;
    double m_high = 0;
};
