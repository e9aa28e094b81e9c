#pragma once

#include "DashboardChartPoint.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class ChartTools;
class QChartView;
class QLabel;
class QLineSeries;

// The day-by-day energy of the two plants and the wallboxes as lines or bars,
// as the chart settings say. Lines break wherever a value or a day is
// missing. A day picked in the plot is read out below the chart.
class DashboardHistoryChart : public QWidget
{
    Q_OBJECT

public:
    using Field = std::optional<double> DashboardChartPoint::*;

    explicit DashboardHistoryChart(const QList<DashboardChartPoint>& points, QWidget* parent = nullptr);

    void setPoints(const QList<DashboardChartPoint>& points);
    const QList<DashboardChartPoint>& points() const { return m_points; }

    // The date the plot's selection reports; the nearest point is read out.
    const std::optional<QDateTime>& selected() const { return m_selected; }
    void setSelected(const std::optional<QDateTime>& date);
    std::optional<DashboardChartPoint> selectedPoint() const;
    QString readout() const;

    QChartView* view() const { return m_view; }
    ChartTools* tools() const { return m_tools; }

    // The name of the line run ("PV Haus/2") the value of `field` at `date`
    // belongs to: a run goes on while consecutive points are one Brussels
    // calendar day apart and carry a value.
    static QString lineSeries(const QList<DashboardChartPoint>& points, const QDateTime& date, Field field,
                              const QString& source);
    // The point nearest to `selected` in time; the first of two equally near.
    static std::optional<DashboardChartPoint> nearest(const QList<DashboardChartPoint>& points,
                                                      const std::optional<QDateTime>& selected);
    // "12,3 kWh", or "—" for no value.
    static QString format(std::optional<double> value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showSelection();
    double position(const QDateTime& date) const;
    QDateTime dateAt(double position) const;

    QList<DashboardChartPoint> m_points;
    std::optional<QDateTime> m_selected;
    QWidget* m_placeholder;
    QChartView* m_view;
    ChartTools* m_tools;
    QLabel* m_readout;
    QLineSeries* m_rule = nullptr;
    QDate m_firstDay;
};
