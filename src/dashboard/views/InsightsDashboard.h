#pragma once

#include "DashboardChartPoint.h"
#include "InsightsDashboardCards.h"
#include "feeds/EnergyRow.h"
#include "meter/BillingPeriodSummary.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BillingStore;
class DashboardPanel;
class FeedStore;
class InsightsStore;
class LiveStore;
class MeterStore;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ShellyStore;

namespace DashboardParts {
struct Figure;
struct LiveFigures;
} // namespace DashboardParts

// "Mein Dashboard", the page the window opens on: today's yield, the live
// power of the measuring points, four key figures, the energy history and
// the user's own grid of evaluation cards with its layout editor. It reads
// the stores and writes nothing but the layout in the insights store and the
// requests it hands to its links.
class InsightsDashboard : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    struct Stores
    {
        FeedStore& feeds;
        LiveStore& live;
        MeterStore& meter;
        BillingStore& billing;
        ShellyStore& shelly;
        InsightsStore& insights;
    };

    // What the window lends the page: navigation, the root store's feed
    // refresh and the other domains' pieces.
    struct Links
    {
        // Asks for the quick entry of today's reading, then for "Zählerstände".
        std::function<void()> meterEntry;
        // Asks the window for the page of that title.
        std::function<void(const QString&)> navigate;
        // The feed refresh with its backup; returns at once while one runs.
        std::function<QCoro::Task<void>()> refreshFeeds;
        // The studio plant's commissioning day for the house balance.
        std::function<std::optional<QString>()> studioCommissioned;
        // The compact supply cost card of a billing period.
        std::function<QWidget*(const BillingPeriodSummary&, QWidget*)> costCard;
    };

    InsightsDashboard(Stores stores, Links links, QWidget* parent = nullptr, Clock clock = {});

    // "—" alone for no value; otherwise German digits, a blank and the unit.
    static QString number(std::optional<double> value, const QString& unit, int digits);
    // The card columns a page of width `width` shows under a stored maximum.
    static int columns(int width, qint64 stored);
    // The rows from the start of (now − (range − 1) days) through now.
    static QList<DashboardChartPoint> chartPoints(const QList<EnergyRow>& rows, const QDateTime& now,
                                                  int range);

    // The live timeline and the device card redraw every 30 s.
    static constexpr int tickInterval = 30000;

    // The current billing period, newest first of all periods.
    std::optional<BillingPeriodSummary> period() const;
    // The card content for a layout id; any unknown id gets the notices.
    QWidget* card(const QString& id, QWidget* parent);

    bool configure() const { return m_configure; }
    void setConfigure(bool configure);
    int range() const { return m_range; }
    void setRange(int range);
    bool refreshing() const { return m_refreshing; }
    // The card ids the grid shows, in order.
    QStringList visibleCards() const;
    int shownColumns() const { return m_columns; }

    // Tests fix the time; the default is the system clock.
    void setClock(Clock clock);
    QDateTime now() const { return m_clock(); }

    // The header's refresh: live, then feeds, then insights.
    void refresh();

public slots:
    // One step of the live timeline: the live block for the clock's time.
    void tick();
    // One step of the device card's own timeline.
    void tickDevices();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* liveBlock(const DashboardParts::LiveFigures& figures);
    QWidget* historyPanel();
    DashboardParts::LiveFigures liveFigures(const QDateTime& at) const;
    DashboardParts::Figure liveNode(int source, const QDateTime& at, const QString& icon,
                                    const QColor& color) const;
    DashboardPanel* makeCard(const QString& id, const std::optional<BillingPeriodSummary>& current);
    void retireCard(DashboardPanel* panel);
    void syncDeviceTimer();

    void drawShelly();
    void drawEditor();
    void drawLocalData();
    void drawHero();
    void drawLive();
    void drawHistory();
    void drawCards();
    void placeCards();
    void drawRefreshButton();
    void setRefreshing(bool refreshing);
    // Puts `fresh` where `slot` was, unless `key` says it would look the same.
    void replace(QWidget*& slot, QString& shown, const QString& key, const std::function<QWidget*()>& fresh);

    Stores m_stores;
    Links m_links;
    Clock m_clock;
    DashboardCards m_cards;
    bool m_configure = false;
    int m_range = 30;
    bool m_refreshing = false;
    int m_columns = 1;

    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    QLabel* m_date = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QWidget* m_shelly = nullptr;
    QWidget* m_editor = nullptr;
    QWidget* m_localData = nullptr;
    QWidget* m_hero = nullptr;
    QWidget* m_live = nullptr;
    QWidget* m_history = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    struct PeriodInputs
    {
        QList<MeterReading> starts;
        QList<MeterReading> readings;
        std::optional<BillingPeriodSummary> current;
    };
    mutable std::optional<PeriodInputs> m_period;
    QList<DashboardPanel*> m_panels;
    QHash<const DashboardPanel*, QString> m_cardKeys;
    QString m_shellyKey;
    QString m_editorKey;
    QString m_localDataKey;
    QString m_heroKey;
    QString m_liveKey;
    QTimer m_liveTimer{this};
    QTimer m_deviceTimer{this};
};
