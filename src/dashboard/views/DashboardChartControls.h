#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

// A collapsible panel that edits the application-wide chart settings:
// presentation, line width and bar width. Every chart follows at once.
class DashboardChartControls : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardChartControls(QWidget* parent = nullptr);

    bool expanded() const;
    void setExpanded(bool expanded);

private:
    void showSettings();

    QToolButton* m_disclosure;
    QWidget* m_content;
    QComboBox* m_style;
    QWidget* m_lineControl;
    QLabel* m_lineText;
    QSlider* m_lineSlider;
    QWidget* m_barControl;
    QLabel* m_barText;
    QSlider* m_barSlider;
};
