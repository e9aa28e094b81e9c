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

class EnergyStore;

// The application's only scheduler: the tray text every 30 s, the start-up
// sequence, then collection ticks of at least 60 s that refresh the device
// stores, run the slower groups on every 5th, 15th and 1440th tick, and end by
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

    explicit BackgroundCollection(QObject* parent = nullptr);

    // Starts the tray-text and collection loops; a second call does nothing.
    void start(EnergyStore& store);
    bool started() const { return m_started; }

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The tray text: both PV plants' current power in watts, else "PV —".
    static QString menuPowerText(const QList<LiveReading>& readings, const QDateTime& now);

    // The steps, for tests and for the loops.
    QCoro::Task<void> startUp(EnergyStore& store);
    QCoro::Task<void> tick(EnergyStore& store, qint64 n);
    // How long to sleep after a tick that took `elapsed`.
    static std::chrono::milliseconds pause(std::chrono::milliseconds elapsed);

    static bool runsEveryFifth(qint64 n) { return n % 5 == 0; }
    static bool runsEveryFifteenth(qint64 n) { return n > 0 && n % 15 == 0; }
    static bool runsDaily(qint64 n) { return n > 0 && n % 1440 == 0; }

signals:
    // After every tick, with its number (tests and diagnostics).
    void tickFinished(qint64 n);

private:
    QCoro::Task<void> menuLoop(EnergyStore& store);
    QCoro::Task<void> collectionLoop(EnergyStore& store);

    bool m_started = false;
    Clock m_clock;
};
