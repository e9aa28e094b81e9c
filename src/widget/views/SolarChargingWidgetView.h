#pragma once

#include "WidgetView.h"
#include "widget/DayPoint.h"

#include <QList>

class QChart;

// Daily PV in total against wallbox charging, as two lines with points.
class SolarChargingWidgetView : public WidgetView
{
    Q_OBJECT

public:
    SolarChargingWidgetView(WidgetFamily family, QWidget* parent);

    const QList<DayPoint>& points() const { return m_points; }
    QChart* chart() const { return m_chart; }

protected:
    void build(QVBoxLayout* column) override;

private:
    QList<DayPoint> m_points;
    QChart* m_chart = nullptr;
};
