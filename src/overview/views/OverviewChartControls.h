#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// The overview's chart settings: presentation and widths (shared with every
// chart of the application), then height, point marks and grid lines of the
// overview charts. Every change is stored at once.
class OverviewChartControls : public QWidget
{
public:
    explicit OverviewChartControls(QWidget* parent = nullptr);

private:
    void showSettings();

    QComboBox* m_style;
    QCheckBox* m_points;
    QCheckBox* m_grid;
    QLabel* m_widthText;
    QSlider* m_widthSlider;
    QLabel* m_heightText;
    QSlider* m_heightSlider;
};
