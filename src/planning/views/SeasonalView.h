#pragma once

#include "planning/PVComparison.h"
#include "planning/SeasonalScenario.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class BillingStore;
class ChartTools;
class FeedStore;
class MeterStore;
class PlanningStore;
class QChartView;
class QGridLayout;
class QLabel;
class QTimer;
class QVBoxLayout;

// "Erzeugung & Zählerszenarien": this year's measured PV generation of both
// plants against the same calendar window of earlier years (chart, table and
// kWh per kWp with editable plant sizes), and where the grid meter could
// stand at the next annual reading if the rest of the billing period ran like
// an earlier year. Reads the stores; writes only the plant sizes, through the
// planning store.
class SeasonalView : public QWidget
{
    Q_OBJECT

public:
    // The current instant; the page counts days in Brussels.
    using Clock = std::function<QDateTime()>;

    SeasonalView(FeedStore& feeds, MeterStore& meter, BillingStore& billing, PlanningStore& planning,
                 QWidget* parent = nullptr, Clock clock = {});

    // One chart mark: a plant's known kWh in a year, pale when incomplete.
    struct Mark
    {
        int year = 0;
        bool house = true;
        double kWh = 0;
        bool complete = false;
        bool operator==(const Mark&) const = default;
    };
    const QList<Mark>& marks() const { return m_marks; }
    bool drawsBars() const { return m_bars; }
    QChartView* chart() const { return m_chart; }
    ChartTools* tools() const { return m_tools; }

    // "+" above 0, the formatter's minus below, 0 without a sign.
    static QString signedNumber(double value);

    // Recomputes everything, as a change of any store does.
    void refresh();

private:
    void showComparison(const QList<PVComparison>& comparison);
    void drawChart(const QList<PVComparison>& comparison);
    void showRatings();
    void showRatings(const QList<PVComparison>& comparison);
    void showBalance();
    void addRangeAfterTheLastBlock();
    // Long lists: the first rows at once, the rest a chunk per event-loop
    // turn so the window paints in between.
    void buildSlice();
    QGridLayout* yieldLayout(QWidget* chunk) const;
    static void addYieldRow(QGridLayout* layout, int row, const PVComparison& year);
    void alignYieldColumns();
    QWidget* scenarioBlock(const SeasonalScenario& scenario, QWidget* parent) const;

    FeedStore& m_feeds;
    MeterStore& m_meter;
    BillingStore& m_billing;
    PlanningStore& m_planning;
    Clock m_clock;

    QList<Mark> m_marks;
    bool m_bars = false;
    QLabel* m_window = nullptr;
    QChartView* m_chart = nullptr;
    ChartTools* m_tools = nullptr;
    QWidget* m_table = nullptr;
    QVBoxLayout* m_tableColumn = nullptr;
    QVBoxLayout* m_editorsColumn = nullptr;
    QStringList m_editorIds;
    QLabel* m_perKWp = nullptr;
    QWidget* m_period = nullptr;
    QVBoxLayout* m_periodColumn = nullptr;
    QTimer* m_slices = nullptr;
    QPointer<QWidget> m_yieldGrid;
    QList<QGridLayout*> m_yieldChunks;
    std::array<int, 4> m_columnWidths{};
    QList<PVComparison> m_years;
    qsizetype m_nextYear = 0;
    QList<SeasonalScenario> m_scenarios;
    qsizetype m_nextScenario = 0;
    double m_saldo = 0;
    // The range line's text, shown once the last block is in; empty when no
    // scenario has an estimate.
    QString m_range;
};
