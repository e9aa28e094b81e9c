#pragma once

#include <QWidget>

class DataTableModel;
class OverviewState;
class QLabel;
class QPushButton;
class QTableView;

// The page "Datentabelle": the periods of the chosen filter as a table, newest
// first or oldest first, with the partial marker " *" and the footer totals.
// Its CSV export is the main window's, over the same prepared rows.
class DataTablePage : public QWidget
{
public:
    explicit DataTablePage(OverviewState& state, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumns();
    void showRows();
    void copySelection() const;

    OverviewState& m_state;
    DataTableModel* m_model;
    QTableView* m_table;
    QPushButton* m_order;
    QLabel* m_count;
    QLabel* m_totals;
};
