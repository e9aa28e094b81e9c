#pragma once

#include "overview/OverviewFigures.h"

#include <QFrame>

class ChartTools;
class OverviewChart;
class QLabel;

// The card of one overview chart: title, subtitle, the chart and its tools.
// The exported images name the period through the caption.
class OverviewChartPanel : public QFrame
{
public:
    explicit OverviewChartPanel(OverviewFigures::Chart kind, QWidget* parent = nullptr);

    OverviewChart* chart() const { return m_chart; }
    ChartTools* tools() const { return m_tools; }
    QString subtitle() const;

    // The period's caption and the resolution, for the texts.
    void setPeriod(const QString& caption, Resolution resolution);

private:
    void showTexts();

    OverviewFigures::Chart m_kind;
    OverviewChart* m_chart;
    ChartTools* m_tools;
    QLabel* m_subtitle;
    QString m_caption;
    Resolution m_resolution = Resolution::month;
};
