#pragma once

#include "WidgetView.h"
#include "widget/MeterBufferChart.h"

class QChart;

// The buffer at each reading since the reading period began: a line with
// a faint area around a dashed zero rule.
class MeterBufferWidgetView : public WidgetView
{
    Q_OBJECT

public:
    MeterBufferWidgetView(WidgetFamily family, QWidget* parent);

    const QList<MeterBufferChart::Point>& points() const { return m_points; }
    // Series in drawing order: zero rule, area, line.
    QChart* chart() const { return m_chart; }

protected:
    void build(QVBoxLayout* column) override;

private:
    QList<MeterBufferChart::Point> m_points;
    QChart* m_chart = nullptr;
};
