#include "BackgroundCollection.h"

#include "EnergyStore.h"
#include "core/Dates.h"
#include "feeds/LiveStore.h"
#include "platform/Settings.h"
#include "services/PowerServices.h"
#include "sources/collector/CollectorStore.h"
#include "sources/shelly/ShellyStore.h"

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

BackgroundCollection::BackgroundCollection(QObject* parent) : QObject(parent), m_clock(systemClock()) {}

void BackgroundCollection::start(EnergyStore& store)
{
    if (m_started)
        return;
    m_started = true;
    // Both loops live as long as the process; nothing cancels them.
    QCoro::connect(menuLoop(store), this, [] {});
    QCoro::connect(collectionLoop(store), this, [] {});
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

QCoro::Task<void> BackgroundCollection::menuLoop(EnergyStore& store)
{
    QPointer<BackgroundCollection> self(this);
    const Clock clock = m_clock;
    do {
        store.setMenuPowerText(menuPowerText(store.live().readings(), clock.now()));
    } while (co_await clock.sleep(std::chrono::seconds(30)) && self);
}

QCoro::Task<void> BackgroundCollection::collectionLoop(EnergyStore& store)
{
    QPointer<BackgroundCollection> self(this);
    const Clock clock = m_clock;
    co_await startUp(store);
    for (qint64 n = 0; self; ++n) {
        const QDateTime tickStart = clock.now();
        co_await tick(store, n);
        if (!self)
            co_return;
        emit tickFinished(n);
        const auto elapsed = std::chrono::milliseconds(tickStart.msecsTo(clock.now()));
        if (!co_await clock.sleep(pause(elapsed)))
            co_return;
    }
}

QCoro::Task<void> BackgroundCollection::startUp(EnergyStore& store)
{
    co_await store.loadCachedRows();
    // The stores that load at start, all at once.
    std::vector<QCoro::Task<void>> loads;
    loads.push_back(store.services().load());
    loads.push_back(store.shelly().load());
    loads.push_back(store.collector().load());
    loads.push_back(store.refresh());
    for (auto& load : loads)
        co_await load;
}

QCoro::Task<void> BackgroundCollection::tick(EnergyStore& store, qint64 n)
{
    // Device jobs: all started before any is awaited.
    std::vector<QCoro::Task<void>> jobs;
    if (liveAutomatic())
        jobs.push_back(store.live().refresh());
    jobs.push_back(store.collector().synchronize());
    jobs.push_back(store.shelly().refresh());
    for (auto& job : jobs)
        co_await job;
    co_await store.shelly().readCollectedHistory();
    if (runsDaily(n))
        co_await store.collector().maintainStorage();

    if (runsEveryFifteenth(n))
        co_await store.refresh();

    co_await store.services().publish(store.snapshotInputs());
}
