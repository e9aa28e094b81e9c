#pragma once

#include "MeterPlot.h"
#include "meter/MeterInterval.h"

#include <QChartView>
#include <QDateTime>
#include <QList>

class QLabel;

// The chart of the meter page: the net balance of each reading interval or
// the counter values, as lines or bars, over the rows the page shows. It
// follows the meter chart settings and the shared chart settings wherever
// they change. A click into the plot reports the instant under it.
class MeterChart : public QChartView
{
    Q_OBJECT

public:
    explicit MeterChart(QWidget* parent = nullptr);

    void setRows(const QList<MeterInterval>& rows);

    // What the last redraw drew.
    const QList<MeterPlot::Point>& points() const { return m_points; }
    MeterPlot::Range range() const { return m_range; }
    bool showsEmptyText() const;

    // The instant under a position of the plot.
    std::optional<QDateTime> instantAt(QPointF position) const;

signals:
    void inspected(const QDateTime& instant);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void paintNetLines();

    QList<MeterInterval> m_rows;
    QList<MeterPlot::Point> m_points;
    MeterPlot::Range m_range;
    QLabel* m_empty;
};
