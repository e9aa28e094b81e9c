#pragma once

#include "MatterEvent.h"
#include "MatterTrust.h"
#include "platform/matter/MatterControllerFactory.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QThread;
class MatterEngineCore;

// The application's Matter controller on a fabric of its own. All its state
// lives on one thread of its own ("be.zq4.Enlumo.matter"); the public calls
// only queue work there and return at once, and every event reaches the sink
// on that thread, one by one, in order.
class MatterEngine
{
public:
    using Sink = std::function<void(MatterEvent::Any)>;
    // Made on the engine's thread, once; nothing when no backend can run.
    using FactoryMaker = std::function<std::unique_ptr<MatterControllerFactory>()>;

    // The clock and the timers of the engine, replaceable in tests.
    class Timing
    {
    public:
        virtual ~Timing() = default;
        virtual QDateTime now() const;
        // Runs the step on the context's thread after the delay.
        virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> step);
    };

    struct Options
    {
        FactoryMaker factory;
        QString folder;                 // the "Matter" folder; the data folder's when empty
        std::shared_ptr<Timing> timing; // real time when empty
        QString unavailable;            // the sentence a start without a backend sends
    };

    MatterEngine(Sink sink, Options options);
    ~MatterEngine();
    MatterEngine(const MatterEngine&) = delete;
    MatterEngine& operator=(const MatterEngine&) = delete;

    void installTrust(MatterTrust trust);
    void start();
    void stop();
    // The name and code as the store trimmed them; the code is never logged or kept.
    void pair(QString name, QString code);
    void cancel();
    void reconnect();
    // Runs `done` on the context's thread once every step queued so far has run.
    void drain(QObject* context, std::function<void()> done);

    static constexpr std::chrono::milliseconds saveDelay{2000};
    static constexpr std::chrono::milliseconds pairingTimeout{120000};

private:
    QThread* m_thread;
    MatterEngineCore* m_core;
};
