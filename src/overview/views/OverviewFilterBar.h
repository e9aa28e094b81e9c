#pragma once

#include <QWidget>

class OverviewState;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;

// The filter above the overview and the data table: period, year, month,
// resolution, and for a custom period its first and last day.
class OverviewFilterBar : public QWidget
{
public:
    explicit OverviewFilterBar(OverviewState& state, QWidget* parent = nullptr);

private:
    void showState();

    OverviewState& m_state;
    QButtonGroup* m_periods;
    QComboBox* m_year;
    QComboBox* m_month;
    QComboBox* m_resolution;
    QWidget* m_range;
    QDateEdit* m_start;
    QDateEdit* m_end;
    QLabel* m_reversed;
};
