#pragma once

#include "forecast/PVMonitor.h"

#include <QDate>
#include <QWidget>
#include <optional>

class FusionForecastStore;
class QChartView;
class InsightsStore;
class PVMonitorStore;
class QComboBox;
class QGroupBox;
class DeferredParts;
class QLabel;
class QSlider;
class QVBoxLayout;

// The PV monitor's page: its settings with the three actions, the findings
// of the last evaluation, both plants' yield per kWp, their deviations with
// the reporting threshold, and the newest 14 days. It evaluates nothing
// itself; threshold and window are edited straight in the store's settings.
class PVMonitorView : public QWidget
{
    Q_OBJECT

public:
    struct Point
    {
        QDate day;
        QString series;
        double value = 0;
        QString id() const;
        bool operator==(const Point&) const = default;
    };

    PVMonitorView(PVMonitorStore& monitor, FusionForecastStore& fusion, InsightsStore& insights,
                  QWidget* parent = nullptr);

    static QList<Point> specificPoints(const QList<PVMonitorDay>& days);
    static QList<Point> deviationPoints(const QList<PVMonitorDay>& days);
    // German digits, exact halves to even; "—" when absent.
    static QString number(std::optional<double> value, int digits);
    // A fraction as signed whole percent: "-35 %", "+0 %"; "—" when absent.
    static QString percent(std::optional<double> fraction);
    // The table's orange cells: a deviation at or beyond -threshold; the
    // house's only on a day below the forecast band.
    static bool studioAlert(const PVMonitorDay& day, double threshold);
    static bool houseAlert(const PVMonitorDay& day, double threshold);
    // The newest 14 days, newest first.
    static QList<PVMonitorDay> tableDays(const QList<PVMonitorDay>& days);

    // While the charts and the table are still to be built.
    bool pending() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSettings();
    void showFindings();
    void buildLower();
    void showCharts();
    void drawSpecific();
    void drawDeviation();
    void showTable();
    void colourTable();
    void showState();
    void moveThreshold(int steps);
    void pickWindow(int index);

    PVMonitorStore& m_monitor;
    FusionForecastStore& m_fusion;
    InsightsStore& m_insights;

    QLabel* m_explanation;
    QLabel* m_thresholdLabel;
    QSlider* m_threshold;
    QComboBox* m_window;
    QLabel* m_checked;
    QLabel* m_caption;
    QLabel* m_message;
    QLabel* m_noForecast;
    QVBoxLayout* m_findingsColumn;
    QWidget* m_findings = nullptr;
    QList<PVMonitorFinding> m_shownFindings;
    bool m_shownNoDays = false;
    DeferredParts* m_lower;
    QGroupBox* m_specificGroup;
    QGroupBox* m_deviationGroup;
    QChartView* m_specificChart = nullptr;
    QChartView* m_deviationChart = nullptr;
    QVBoxLayout* m_tableColumn;
    QWidget* m_table = nullptr;
    QList<PVMonitorDay> m_shownDays; // the table's rows
    // The cells that turn orange: deviation of the studio and of the house, per row.
    QList<QLabel*> m_studioCells;
    QList<QLabel*> m_houseCells;
};
