#pragma once

#include <QDate>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSlider;

// The settings of the meter chart: the page's own date range, and the
// stored look of the chart (grid, zero, points, step line, height, line
// width, tones) with a reset to the defaults. The range lives only as long as
// the page; the look is kept in the settings file.
class MeterChartPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MeterChartPanel(QWidget* parent = nullptr);

    bool customRange() const { return m_customRange; }
    // Brussels calendar days; both bounds belong to the range.
    QDate from() const { return m_from; }
    QDate through() const { return m_through; }
    void setCustomRange(bool on);
    void setRange(QDate from, QDate through);

signals:
    void rangeChanged();

private:
    void showSettings();
    void showRange();
    void restoreDefaults();

    bool m_customRange = false;
    QDate m_from;
    QDate m_through;

    QCheckBox* m_rangeToggle;
    QWidget* m_rangeFields;
    QDateEdit* m_fromEdit;
    QDateEdit* m_throughEdit;
    QLabel* m_rangeWarning;
    QCheckBox* m_grid;
    QCheckBox* m_zero;
    QCheckBox* m_points;
    QCheckBox* m_stepped;
    QLabel* m_heightText;
    QSlider* m_height;
    QLabel* m_lineWidthText;
    QSlider* m_lineWidth;
    QComboBox* m_importTone;
    QComboBox* m_exportTone;
    QComboBox* m_counterTone;
};
