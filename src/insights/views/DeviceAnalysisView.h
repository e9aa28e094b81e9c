#pragma once

#include "feeds/Resolution.h"
#include "insights/DeviceDay.h"
#include "insights/DeviceRun.h"
#include "insights/InsightReport.h"

#include <QColor>
#include <QDate>
#include <QFileDialog>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <optional>

class ChartTools;
class InsightsStore;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The page "Geräteauswertungen": one device's observed energy, coverage,
// runs and costs over a period, compared with the period before, charted by
// a resolution, saved as an evaluation and exported. The page state lives
// only as long as the page; every figure is recomputed from it and the store.
class DeviceAnalysisView : public QScrollArea
{
    Q_OBJECT

public:
    explicit DeviceAnalysisView(InsightsStore& store, QWidget* parent = nullptr);

    // The page state.
    const QString& selected() const { return m_selected; }
    QDate from() const { return m_from; }
    QDate to() const { return m_to; }
    Resolution resolution() const { return m_resolution; }
    const std::optional<QUuid>& saved() const { return m_saved; }
    void setSelected(const QString& id);
    void setPeriod(QDate from, QDate to);
    void setResolution(Resolution resolution);
    void setPrice(bool include, double price);
    void setSaved(const std::optional<QUuid>& id);

    // What the page shows, from the state and the store now.
    QList<DeviceDay> visibleDays() const;
    QList<DeviceRun> visibleRuns() const;
    InsightReport report() const;
    QList<DeviceDay> buckets() const;
    QString comparison() const;
    QColor markColor() const;

    QFileDialog* exportDialog() const { return m_exportDialog; }

private:
    QWidget* buildControls(QWidget* parent);
    QWidget* buildSaveRow(QWidget* parent);
    void fillDevicePicker();
    void fillSavedPicker();
    void showState();
    void redraw();
    void drawChart(const InsightReport& report);
    void showTable(const InsightReport& report);
    void showRuns(const InsightReport& report);
    void saveReport();
    void exportReport();

    InsightsStore& m_store;
    QString m_selected;
    QDate m_from;
    QDate m_to;
    Resolution m_resolution = Resolution::day;
    QString m_title = QStringLiteral("Geräteauswertung");
    double m_price = 0;
    bool m_includePrice = false;
    QString m_format = QStringLiteral("CSV");
    std::optional<QUuid> m_saved;

    QComboBox* m_device;
    QComboBox* m_savedPicker;
    QDateEdit* m_fromEdit;
    QDateEdit* m_toEdit;
    QComboBox* m_resolutionPicker;
    QCheckBox* m_includePriceToggle;
    QLineEdit* m_priceField;
    QLineEdit* m_titleField;
    QPushButton* m_save;
    QComboBox* m_formatPicker;
    QPushButton* m_export;
    QLabel* m_message;
    QLabel* m_summary;
    QLabel* m_cost;
    QLabel* m_comparison;
    QLabel* m_chartSubtitle;
    QChartView* m_chart;
    ChartTools* m_tools;
    QWidget* m_table;
    QGridLayout* m_tableGrid;
    QWidget* m_runs;
    QVBoxLayout* m_runColumn;
    QPointer<QFileDialog> m_exportDialog;
};
