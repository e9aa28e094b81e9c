#pragma once

#include "WidgetView.h"
#include "widget/DayPoint.h"

#include <QList>

class QChart;

// Daily PV of "Haus" and "Atelier" as stacked bars over the last 14 or 30 days.
class PVHistoryWidgetView : public WidgetView
{
    Q_OBJECT

public:
    PVHistoryWidgetView(WidgetFamily family, QWidget* parent);

    // What the chart draws, for tests; empty without a chart.
    const QList<DayPoint>& points() const { return m_points; }
    QChart* chart() const { return m_chart; }

protected:
    void build(QVBoxLayout* column) override;

private:
    QList<DayPoint> m_points;
    QChart* m_chart = nullptr;
};
