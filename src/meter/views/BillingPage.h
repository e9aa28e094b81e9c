#pragma once

#include "meter/MeterReading.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <optional>

class BillingChart;
class BillingHistoryTable;
class BillingStore;
class MeterStore;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page "Ablesezeiträume": one billing period at a time with its cards,
// warnings and charts, the table of all periods, the official reading of
// today and the take-back of the latest one. It writes nothing itself.
class BillingPage : public QScrollArea
{
    Q_OBJECT

public:
    BillingPage(MeterStore& meter, BillingStore& billing, QWidget* parent = nullptr);

    // The start day the user picked; the newest period is shown while it
    // names no start.
    const std::optional<QString>& selected() const { return m_selected; }
    void select(const std::optional<QString>& startDay);

    // The start and end of the shown period.
    std::optional<MeterReading> start() const;
    std::optional<MeterReading> end() const;

    bool confirming() const { return m_confirm; }
    bool removing() const { return m_remove; }
    const std::optional<QString>& error() const { return m_error; }

private:
    QWidget* buildTopRow(QWidget* parent);
    QGroupBox* buildRemoveBox(QWidget* parent);
    QWidget* buildPeriod(QWidget* parent);
    QWidget* buildPlaceholder(QWidget* parent);
    QWidget* chartPanel(BillingChart* chart, QWidget* parent);

    void startsChanged();
    void refresh();
    void refreshPicker(const std::optional<MeterReading>& start);
    void refreshPeriod(const MeterReading& start, const std::optional<MeterReading>& end);
    void showBoxes();
    void openSheet();
    void closeSheet();
    void takeBack();

    MeterStore& m_meter;
    BillingStore& m_billing;
    std::optional<QString> m_selected;
    bool m_confirm = false;
    bool m_remove = false;
    std::optional<QString> m_error;
    QList<MeterReading> m_knownStarts;

    QVBoxLayout* m_column;
    QComboBox* m_picker;
    QPushButton* m_confirmButton;
    QWidget* m_sheet = nullptr;
    QGroupBox* m_removeBox;
    QLabel* m_errorText;
    QLabel* m_loadError;
    QWidget* m_period;
    QLabel* m_heading;
    QLabel* m_startValue;
    QWidget* m_latestCard;
    QLabel* m_latestTitle;
    QLabel* m_latestValue;
    QWidget* m_bufferCard;
    QLabel* m_bufferValue;
    QWidget* m_meterChange;
    QLabel* m_startDayNote;
    BillingChart* m_counterChart;
    BillingChart* m_bufferChart;
    QWidget* m_placeholder;
    QWidget* m_historyPanel;
    BillingHistoryTable* m_history;
    QPushButton* m_removeButton;
};
