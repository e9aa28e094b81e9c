#pragma once

#include "meter/MeterInterval.h"
#include "meter/MeterReading.h"
#include "platform/SerialExecutor.h"

#include <QDateTime>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BillingStore;
class ChartTools;
class MeterChart;
class MeterChartPanel;
class MeterReadingEditor;
class MeterStore;
class OfficialReadingSheet;
class QComboBox;

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

// The page "Zählerstände": the household's grid-meter readings as intervals
// in a table, filtered by the year of the later reading or by a date range,
// with the latest reading, the editor for today's or another day's reading,
// the official reading that starts a billing period, delete with
// confirmation, undo, the CSV export and the meter chart with its settings.
class MeterReadingsPage : public QScrollArea
{
    Q_OBJECT

public:
    // The root store's request to open today's entry: read it, and set it back.
    struct QuickEntry
    {
        std::function<bool()> requested;
        std::function<void()> consume;
    };

    MeterReadingsPage(MeterStore& meter, BillingStore& billing, QuickEntry quickEntry = {},
                      QWidget* parent = nullptr);

    // The intervals shown, oldest first.
    QList<MeterInterval> rows() const;
    // The year picker's choices after "Alle Jahre" (0), newest first.
    QList<int> years() const;
    MeterChart* chart() const { return m_chart; }
    ChartTools* chartTools() const { return m_tools; }
    MeterChartPanel* chartPanel() const { return m_panel; }
    MeterReadingEditor* editor() const;
    OfficialReadingSheet* officialSheet() const;
    QFileDialog* exportDialog() const { return m_exportDialog; }

public slots:
    // Consumes a pending quick-entry request: the editor opens on today's
    // reading, or for a new one.
    void openQuickEntry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    void fitTable();
    void showPanel();
    void showHeader();
    void showActions();
    void showYears();
    void showTable();
    void showReadout();
    void wrapChart();
    void openToday();
    void editSelected();
    void confirmDelete();
    void undo();
    void exportCsv();
    void exportTo(const QString& path, const QString& text);
    std::optional<MeterReading> stored(const QString& day) const;
    std::optional<MeterReading> today() const;
    std::optional<MeterReading> selected() const;

    MeterStore& m_meter;
    BillingStore& m_billing;
    QuickEntry m_quickEntry;
    SerialExecutor m_disk;

    bool m_official = false;
    bool m_adding = false;
    std::optional<MeterReading> m_editing;
    bool m_deleting = false;
    std::optional<QString> m_selection;
    int m_year;
    std::optional<QDateTime> m_inspected;

    QWidget* m_panelSlot;
    QPointer<QWidget> m_panelWidget;
    QString m_panelKey;
    QWidget* m_storeMessage;
    QLabel* m_storeMessageText;
    QWidget* m_deleteBox;
    QLabel* m_deleteText;
    QWidget* m_loadFailed;
    QLabel* m_loadFailedText;
    QWidget* m_main;
    QLabel* m_count;
    QLabel* m_latestValue;
    QLabel* m_latestDay;
    QPushButton* m_todayButton;
    QLabel* m_todayNote;
    QComboBox* m_yearPicker;
    QToolButton* m_netMode;
    QToolButton* m_counterMode;
    QComboBox* m_stylePicker;
    QPushButton* m_exportButton;
    MeterChartPanel* m_panel;
    QWidget* m_chartSlot;
    MeterChart* m_chart;
    ChartTools* m_tools = nullptr;
    QLabel* m_chartCaption;
    QLabel* m_readout;
    QPushButton* m_editButton;
    QPushButton* m_deleteButton;
    QPushButton* m_undoButton;
    QTableWidget* m_table;
    QLabel* m_footer;
    QPointer<QFileDialog> m_exportDialog;
};
