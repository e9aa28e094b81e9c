#pragma once

#include "feeds/Source.h"

#include <QDateTime>
#include <QList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class DirigeraStore;
class FeedStore;
class InsightsStore;
class LiveStore;
class MatterStore;
class QLabel;
class QLayout;
class QTimer;
class QVBoxLayout;
class TapoStore;
class TuyaStore;

// "Systemdiagnose": how fresh and how trustworthy every source is: the feeds
// with their last fetch and newest day, the live values with a verdict, the
// plugs with a category for their status, the Home Connect, Matter and hub
// texts and the unreadable device histories. Its button reads the feeds and
// the polled devices again.
class HealthView : public QWidget
{
    Q_OBJECT

public:
    // Redrawn this often while shown, so a verdict ages without a store change.
    static constexpr std::chrono::seconds timelineInterval{30};

    struct Stores
    {
        FeedStore& feeds;
        LiveStore& live;
        TapoStore& tapo;
        TuyaStore& tuya;
        MatterStore& matter;
        DirigeraStore& dirigera;
        InsightsStore& insights;
    };
    // The root store's feed refresh, which also makes a backup when one is due.
    using Refresh = std::function<QCoro::Task<void>()>;

    HealthView(Stores stores, Refresh refreshFeeds, QWidget* parent = nullptr);

    // The moment a timeline entry is dated at; the system clock unless set (tests).
    void setClock(std::function<QDateTime()> clock);
    // Tests shorten the timeline.
    void setTimelineInterval(std::chrono::milliseconds interval);
    // The date of the current timeline entry: the live verdicts' reference.
    const QDateTime& timelineDate() const { return m_timelineDate; }
    bool timelineRunning() const;

    // The feeds, live values, plugs and hub read again, one after the other;
    // what the button starts.
    static QCoro::Task<void> checkSources(Stores stores, Refresh refreshFeeds);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void redraw();
    QList<bool> verdicts() const;
    QLayout* feedGroup(Source source);
    void showFeeds();
    void addDevice(QVBoxLayout* column, const QString& name, const QString& kind, const QString& id,
                   const QString& status, const QDateTime& received) const;

    // The lines of one feed's group, in the order of the store's states.
    struct FeedLines
    {
        QLabel* status = nullptr;
        QLabel* fetched = nullptr;
        QLabel* newest = nullptr;
        QLabel* counts = nullptr;
        QLabel* message = nullptr;
    };

    Stores m_stores;
    Refresh m_refreshFeeds;
    std::function<QDateTime()> m_clock;
    QDateTime m_timelineDate;
    QTimer* m_timeline;
    QVBoxLayout* m_content;
    QList<FeedLines> m_feedLines;
    QList<bool> m_verdicts; // as last drawn
    QWidget* m_drawn = nullptr;
};
