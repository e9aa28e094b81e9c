#include "BackgroundCollection.h"

#include "SupplyLegacy.h"
#include "core/Dates.h"
#include "economics/PVInvestmentStore.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveStore.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/PVMonitorStore.h"
#include "insights/InsightsStore.h"
#include "planning/PlanningStore.h"
#include "platform/Settings.h"
#include "recovery/RecoveryStore.h"
#include "services/PowerServices.h"
#include "services/SnapshotBuilder.h"
#include "sources/collector/CollectorStore.h"
#include "sources/dirigera/DirigeraStore.h"
#include "sources/matter/MatterStore.h"
#include "sources/shelly/ShellyStore.h"
#include "sources/tapo/TapoStore.h"
#include "sources/tuya/TuyaStore.h"
#include "supply/SupplyStore.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>
#include <vector>

namespace {

BackgroundCollection::Clock systemClock()
{
    return {[] { return QDateTime::currentDateTimeUtc(); },
            [](std::chrono::milliseconds duration) -> QCoro::Task<bool> {
                co_await QCoro::sleepFor(duration);
                co_return true;
            }};
}

bool liveAutomatic()
{
    // Absent counts as on.
    return Settings::open()->value(QStringLiteral("live.automatic"), true).toBool();
}

} // namespace

BackgroundCollection::BackgroundCollection(Stores stores, QObject* parent)
    : QObject(parent), m_stores(std::move(stores)), m_clock(systemClock())
{
}

void BackgroundCollection::start()
{
    if (m_started)
        return;
    m_started = true;
    // Both loops live as long as the process; nothing cancels them.
    QCoro::connect(menuLoop(), this, [] {});
    QCoro::connect(collectionLoop(), this, [] {});
}

QString BackgroundCollection::menuPowerText(const QList<LiveReading>& readings, const QDateTime& now)
{
    QList<double> watts;
    for (const LiveReading& reading : readings) {
        if ((reading.source == Source::house || reading.source == Source::studio) && reading.current(now))
            watts.append(*reading.watts);
    }
    if (watts.size() != 2)
        return QStringLiteral("PV —");
    return Dates::locale().toString(watts[0] + watts[1], 'f', 0) + QStringLiteral(" W");
}

std::chrono::milliseconds BackgroundCollection::pause(std::chrono::milliseconds elapsed)
{
    using namespace std::chrono_literals;
    return std::max<std::chrono::milliseconds>(60s - elapsed, 1s);
}

QCoro::Task<void> BackgroundCollection::menuLoop()
{
    QPointer<BackgroundCollection> self(this);
    const Clock clock = m_clock;
    do {
        m_stores.showTrayText(menuPowerText(m_stores.live.readings(), clock.now()));
    } while (co_await clock.sleep(std::chrono::seconds(30)) && self);
}

QCoro::Task<void> BackgroundCollection::collectionLoop()
{
    QPointer<BackgroundCollection> self(this);
    const Clock clock = m_clock;
    co_await startUp();
    for (qint64 n = 0; self; ++n) {
        const QDateTime tickStart = clock.now();
        co_await tick(n);
        if (!self)
            co_return;
        emit tickFinished(n);
        const auto elapsed = std::chrono::milliseconds(tickStart.msecsTo(clock.now()));
        if (!co_await clock.sleep(pause(elapsed)))
            co_return;
    }
}

QCoro::Task<void> BackgroundCollection::startUp()
{
    co_await m_stores.feeds.loadCachedRows();
    // The Matter controller starts in a task of its own; nothing waits for it.
    if (m_stores.matter)
        QCoro::connect(m_stores.matter->autoStart(), this, [] {});
    // The stores that load at start, all at once.
    std::vector<QCoro::Task<void>> loads;
    loads.push_back(m_stores.services.load());
    loads.push_back(m_stores.planning.load());
    loads.push_back(m_stores.insights.load());
    loads.push_back(m_stores.shelly.load());
    loads.push_back(m_stores.collector.load());
    loads.push_back(m_stores.tapo.load());
    loads.push_back(m_stores.tuya.load());
    loads.push_back(m_stores.investments.load());
    loads.push_back(m_stores.refreshFeeds());
    for (auto& load : loads)
        co_await load;
    // Supply sits below planning and insights: it is handed their older
    // tariffs and cost plans for its first start.
    co_await m_stores.supply.load(SupplyLegacy::tariffs(m_stores.planning.config().tariffs),
                                  SupplyLegacy::plans(m_stores.insights.config().plans));
    co_await m_stores.fusion.load();
    co_await m_stores.pvMonitor.evaluate(true);
    if (m_startupStep)
        co_await m_startupStep();
}

QCoro::Task<void> BackgroundCollection::tick(qint64 n)
{
    // Device jobs: all started before any is awaited.
    std::vector<QCoro::Task<void>> jobs;
    if (liveAutomatic())
        jobs.push_back(m_stores.live.refresh());
    jobs.push_back(m_stores.collector.synchronize());
    jobs.push_back(m_stores.shelly.refresh());
    if (m_stores.tapo.automatic())
        jobs.push_back(m_stores.tapo.refresh());
    if (DirigeraStore::automatic())
        jobs.push_back(m_stores.dirigera.refresh());
    // The cloud is read every fifth minute only: its calls are metered.
    if (runsEveryFifth(n) && m_stores.tuya.automatic())
        jobs.push_back(m_stores.tuya.refresh());
    // The tariff-index feed keeps its own waits; it is asked every fifth tick.
    if (runsEveryFifth(n))
        jobs.push_back(m_stores.supply.refresh(false));
    for (auto& job : jobs)
        co_await job;
    co_await m_stores.shelly.readCollectedHistory();
    if (runsDaily(n))
        co_await m_stores.collector.maintainStorage();
    if (runsEveryFifth(n))
        co_await m_stores.insights.refresh();

    if (runsEveryFifth(n) && m_stores.externalBackup && RecoveryStore::automatic())
        co_await m_stores.externalBackup();
    // Last of the group, so a report reads the insights and supply just refreshed.
    if (runsEveryFifth(n))
        co_await m_stores.planning.catchUpReports(
            {m_stores.feeds, m_stores.meter, m_stores.supply, m_stores.insights});

    if (runsEveryFifteenth(n)) {
        co_await m_stores.refreshFeeds();
        // The store keeps its own 900 s wait.
        co_await m_stores.fusion.refresh(false);
        co_await m_stores.pvMonitor.evaluate(true);
    }

    co_await m_stores.services.publish(m_stores.snapshotSources());
}
