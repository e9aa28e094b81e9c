#pragma once

#include "sources/tuya/TuyaMeter.h"

#include <QByteArray>
#include <QDateTime>
#include <QGroupBox>
#include <QPointer>
#include <functional>
#include <optional>

class ChartTools;
class QChartView;
class QComboBox;
class QFileDialog;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class TuyaStore;

// The box "Smart-Life-Verbrauchshistorie" of the Tuya page: a year, or one
// month of it, for the device id typed above; the fetch of the cloud's
// statistics through the store; the stored record of exactly that choice as
// a chart in the shared chart tools, a list of values and a CSV or JSON
// export. It keeps only the choice and the export format, and starts
// nothing when it is shown.
class TuyaHistoryView : public QGroupBox
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // clock gives "now", whose Brussels year is the first choice.
    explicit TuyaHistoryView(TuyaStore& store, QWidget* parent = nullptr, Clock clock = {});

    int year() const;
    int month() const; // 0: the whole year
    // The first stored record of the store's device id, the chosen period
    // and its kind.
    std::optional<TuyaStatistics> snapshot() const;

    // The export texts of a record.
    static QByteArray csv(const TuyaStatistics& record);
    static QByteArray json(const TuyaStatistics& record);

    QChartView* chartView() const { return m_view; }
    ChartTools* chartTools() const { return m_tools; }
    QFileDialog* exportDialog() const;

private:
    void showStore();
    void showRecord();
    void drawChart();
    void exportRecord();

    TuyaStore& m_store;
    QSpinBox* m_year;
    QComboBox* m_month;
    QPushButton* m_fetch;
    QLabel* m_error;
    QLabel* m_none;
    QWidget* m_record = nullptr;
    QVBoxLayout* m_column;
    QChartView* m_view = nullptr;
    ChartTools* m_tools = nullptr;
    QComboBox* m_format = nullptr;
    std::optional<TuyaStatistics> m_shown;
    QByteArray m_data;
    QPointer<QFileDialog> m_exportDialog;
};
