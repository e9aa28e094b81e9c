#pragma once

#include "forecast/FusionForecast.h"

#include <QColor>
#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FusionForecastStore;
class FusionSummaryPanel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QButtonGroup;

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

signals:
    void refreshLoopEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<void> refreshLoop(std::shared_ptr<bool> cancelled);
    void rebuild();
    void showState();
    void buildContent(const FusionForecast& feed);
    void showHistory();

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
    QLabel* m_stand = nullptr;
    QWidget* m_stale = nullptr;
    FusionSummaryPanel* m_summary = nullptr;
    QVBoxLayout* m_historyColumn = nullptr;
    QPointer<QWidget> m_historyChart;
    QButtonGroup* m_range = nullptr;
};
