#pragma once

#include "DayChart.h"
#include "forecast/FusionForecast.h"
#include "ui/ChartDescription.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FusionForecastStore;
class FusionSummaryPanel;
class QChartView;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QButtonGroup;
class DeferredParts;

// The page of the forecast document: plant and data state, the day summary,
// the outlook, the look back, the source's accuracy and the model. While it is
// shown it asks the store for an unforced refresh a minute after each one
// ended; the store's own wait decides whether anything is downloaded.
class FusionForecastView : public QWidget
{
    Q_OBJECT

public:
    struct PlotPoint
    {
        QDate date;
        double value = 0;
        QString model;
        int segment = 0; // run of consecutive days within the series, from 1
        QString id() const;
        bool operator==(const PlotPoint&) const = default;
    };

    struct BandPoint
    {
        QDate date;
        double low = 0;
        double high = 0;
        int segment = 0;
        QString id() const;
        bool operator==(const BandPoint&) const = default;
    };

    // The refresh loop's pause; tests replace it so nobody waits a minute.
    using Sleep = std::function<QCoro::Task<void>()>;

    explicit FusionForecastView(FusionForecastStore& store, QWidget* parent = nullptr);
    ~FusionForecastView() override;

    // The series, their order and colours.
    static const QStringList& names();
    static const QList<QColor>& colors();

    static QList<PlotPoint> plotPoints(const QList<FusionForecast::Day>& days, bool history);
    static QList<BandPoint> bandPoints(const QList<FusionForecast::Day>& days);
    // The history days the look back shows: the newest delivered day and the
    // historyDays - 1 before it, every day for 0.
    static QList<FusionForecast::Day> historyRange(const QList<FusionForecast::Day>& history,
                                                   int historyDays);
    static QStringList metrics(const QString& name, const std::optional<FusionForecast::Metrics>& metrics);
    // One fraction digit in German, exact halves to even; "—" when absent.
    static QString number(std::optional<double> value);
    // "3. Mai 2026" for a valid key, the key itself otherwise.
    static QString day(const QString& key);
    // The chart of days under its tools: the outlook or the look back.
    static QWidget* seriesChart(const QList<FusionForecast::Day>& days, bool history, QWidget* parent);

    int historyDays() const { return m_historyDays; }
    void setHistoryDays(int days);
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }
    bool refreshLoopRunning() const { return m_loopRunning; }
    // While parts of the page are still built a turn later or prepared
    // off the GUI thread.
    bool pending() const;

signals:
    void refreshLoopEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Days in key order with their parsed dates, sorted once per document.
    struct SortedDays
    {
        QList<FusionForecast::Day> days;
        QList<std::optional<QDate>> dates;
    };
    // What a day chart draws, worked out without widgets on any thread.
    struct ChartData
    {
        QList<BandPoint> band;
        QList<DayChart::Series> series;
        EnergyChartAccessibility description;
        qsizetype days = 0;              // in the range, with or without values
        QHash<qint64, double> midnights; // of every day drawn, by Julian day
        std::optional<QDate> first;
        std::optional<QDate> last;
        double low = 0;
        double high = 0;
    };
    static SortedDays sorted(QList<FusionForecast::Day> days);
    static QList<PlotPoint> pointsOf(const SortedDays& days, bool history);
    static SortedDays rangeOf(const SortedDays& history, int historyDays);
    static ChartData chartData(const SortedDays& days, bool history);
    static QChartView* dayChart(bool history);
    static QWidget* chartTools(QChartView* view, bool history, QWidget* parent);
    // Draws the data anew in the kept chart; GUI thread.
    static void draw(QChartView* view, const ChartData& data, bool history);

    QCoro::Task<void> refreshLoop(std::shared_ptr<bool> cancelled);
    void rebuild();
    void showState();
    void buildContent(const FusionForecast& feed);
    void buildSite();
    void buildLower();
    void showLower(const FusionForecast& feed);
    void showSite(const FusionForecast& feed);
    void showOutlookTable(const QList<FusionForecast::Day>& outlook);
    void showAccuracy(const std::optional<FusionForecast::Performance>& performance);
    void showModel(const FusionForecast::Model& model, const QUrl& source);
    // Sorting the history and preparing the look back's chart run on the
    // pool; the newest request wins.
    void showHistory();
    QCoro::Task<void> prepareHistory(int historyDays);
    void showHistoryChart(const ChartData& data);
    void redrawCharts();

    FusionForecastStore& m_store;
    Sleep m_sleep;
    int m_historyDays = 90;
    std::shared_ptr<bool> m_cancelLoop;
    bool m_loopRunning = false;

    QPushButton* m_refresh = nullptr;
    QWidget* m_busy = nullptr;
    QWidget* m_messageRow = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    DeferredParts* m_lower = nullptr;
    // What the parts show: each is built again only when its data change.
    std::optional<FusionForecast> m_shown;
    QUrl m_shownSource;
    ChartData m_outlook;
    QList<FusionForecast::Day> m_historyList;
    // The shown document's history sorted, once the pool has done so.
    std::shared_ptr<const SortedDays> m_history;
    std::optional<ChartData> m_historyData;
    qint64 m_historyRequests = 0;
    bool m_historyPending = false;
    QLabel* m_siteName = nullptr;
    QLabel* m_stand = nullptr;
    QWidget* m_stale = nullptr;
    FusionSummaryPanel* m_summary = nullptr;
    QVBoxLayout* m_outlookColumn = nullptr;
    QChartView* m_outlookChart = nullptr;
    QPointer<QWidget> m_outlookTable;
    QGroupBox* m_historyBox = nullptr;
    QVBoxLayout* m_historyColumn = nullptr;
    // The look back's chart under its tools, or the label saying it is empty.
    QPointer<QWidget> m_historyChart;
    QPointer<QChartView> m_historyView;
    QButtonGroup* m_range = nullptr;
    QPointer<QWidget> m_accuracy;
    QPointer<QWidget> m_model;
};
