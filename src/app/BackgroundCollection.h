#pragma once

#include "feeds/LiveReading.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class CollectorStore;
class DirigeraStore;
class FeedStore;
class InsightsStore;
class LiveStore;
class MeterStore;
class PlanningStore;
class PowerServices;
class PVInvestmentStore;
class ShellyStore;
class MatterStore;
class SupplyStore;
class FusionForecastStore;
class PVMonitorStore;
class TapoStore;
class TuyaStore;
struct SnapshotInputs;

// The application's only scheduler: the tray text every 30 s, the start-up
// sequence, then collection ticks of at least 60 s that refresh the device
// stores, run the slower groups on every 5th, 15th and 1440th tick (the 5th
// ending with the monthly reports' catch-up), and end by
// publishing the snapshot. Started once; runs until the process ends. GUI
// thread only.
class BackgroundCollection : public QObject
{
    Q_OBJECT

public:
    // Time and waiting, replaceable so tests need no real minutes. A sleep
    // that answers false ends its loop (the system's never does).
    struct Clock
    {
        std::function<QDateTime()> now;
        std::function<QCoro::Task<bool>(std::chrono::milliseconds)> sleep;
    };

    // What the loops drive: the stores of the root store, its feed refresh
    // (with the backup that follows it), the tray text and the snapshot's inputs.
    struct Stores
    {
        FeedStore& feeds;
        // Read by the monthly reports.
        MeterStore& meter;
        LiveStore& live;
        TapoStore& tapo;
        TuyaStore& tuya;
        // Started once at launch, not awaited; none in tests that leave it out.
        MatterStore* matter = nullptr;
        InsightsStore& insights;
        PlanningStore& planning;
        SupplyStore& supply;
        FusionForecastStore& fusion;
        PVMonitorStore& pvMonitor;
        CollectorStore& collector;
        ShellyStore& shelly;
        DirigeraStore& dirigera;
        PVInvestmentStore& investments;
        PowerServices& services;
        std::function<QCoro::Task<void>()> refreshFeeds;
        std::function<void(const QString&)> showTrayText;
        std::function<SnapshotInputs()> snapshotSources;
        // The external backup, awaited every fifth tick while it is automatic.
        std::function<QCoro::Task<void>()> externalBackup = {};
    };

    explicit BackgroundCollection(Stores stores, QObject* parent = nullptr);

    // Starts the tray-text and collection loops; a second call does nothing.
    void start();
    bool started() const { return m_started; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Awaited once after the start-up loads, before the first tick (the
    // update controller's launch step in the application).
    void setStartupStep(std::function<QCoro::Task<void>()> step) { m_startupStep = std::move(step); }

    // The tray text: both PV plants' current power in watts, else "PV —".
    static QString menuPowerText(const QList<LiveReading>& readings, const QDateTime& now);

    // The steps, for tests and for the loops.
    QCoro::Task<void> startUp();
    QCoro::Task<void> tick(qint64 n);
    // How long to sleep after a tick that took `elapsed`.
    static std::chrono::milliseconds pause(std::chrono::milliseconds elapsed);

    static bool runsEveryFifth(qint64 n) { return n % 5 == 0; }
    static bool runsEveryFifteenth(qint64 n) { return n > 0 && n % 15 == 0; }
    static bool runsDaily(qint64 n) { return n > 0 && n % 1440 == 0; }

signals:
    // After every tick, with its number (tests and diagnostics).
    void tickFinished(qint64 n);

private:
    QCoro::Task<void> menuLoop();
    QCoro::Task<void> collectionLoop();

    Stores m_stores;
    bool m_started = false;
    std::function<QCoro::Task<void>()> m_startupStep;
    Clock m_clock;
};
