/*
 * Plays the Matter stack for the engine and lets a test decide each answer and its moment. The
 * test's handle, the factory, its controllers and its devices hold the same Shared object: calls
 * from the engine are logged there as text and answered from the script, while handlers and the
 * delegate are kept there for the test to trigger. Such answers are posted to the factory's
 * context object, so a factory has to exist before the test sends any. ManualTiming does the same
 * for time: its timers wait until advance() moves the clock past them.
 */
#include "ScriptedMatter.h"

#include "platform/AppError.h"

#include <QThread>
#include <algorithm>

namespace {

class ScriptedDevice;
class ScriptedController;

} // namespace

struct ScriptedMatter::Shared
{
    // Guards the members below between the test's thread and the engine's. It is not recursive,
    // and record() and copy() take it themselves, so neither may be called with it held.
    mutable QMutex lock;
    Script script;
    QStringList calls;
    QList<QByteArray> paa;
    std::optional<MatterControllerFactory::StartupParams> startup;
    // Engine-thread objects, reached through their thread's queue.
    QPointer<QObject> context;
    // Keyed "node:endpoint:cluster". A second subscription with the same key replaces the first
    // handler.
    std::map<QString, MatterDevice::Reports> subscriptions;
    QList<std::function<void()>> heldDescriptors;
    // Weak, because controllers hold this object in turn and a strong pointer would keep both
    // alive forever. The factory's m_keep owns them.
    std::weak_ptr<MatterDeviceController> current;
    std::weak_ptr<MatterDeviceController> stale;
    // Not owned. There is one slot for all controllers, so a callback from a stale controller
    // still goes to the delegate set last.
    MatterControllerDelegate* delegate = nullptr;

    void record(const QString& call)
    {
        QMutexLocker locker(&lock);
        calls.append(call);
    }
    // Hands out a snapshot, so callers can throw or call completions without holding the lock.
    Script copy() const
    {
        QMutexLocker locker(&lock);
        return script;
    }
    // The step runs later from the event loop of the context's thread, never inside the caller. If
    // the context is destroyed first, Qt drops the step.
    void onEngine(std::function<void()> step)
    {
        QMetaObject::invokeMethod(context.data(), std::move(step), Qt::QueuedConnection);
    }
};

namespace {

class ScriptedDevice : public MatterDevice
{
public:
    ScriptedDevice(std::shared_ptr<ScriptedMatter::Shared> shared, std::uint64_t node)
        : m_shared(std::move(shared)), m_node(node)
    {
    }

    void readAttributes(std::optional<std::uint16_t> endpoint, std::uint32_t cluster, std::uint32_t attribute,
                        Reports completion) override
    {
        m_shared->record(QStringLiteral("read %1 %2/%3/%4")
                             .arg(m_node)
                             .arg(endpoint ? QString::number(*endpoint) : QStringLiteral("*"))
                             .arg(cluster)
                             .arg(attribute));
        // Taken at the time of the read: a held answer keeps this script even if the test edits it
        // before the release.
        const ScriptedMatter::Script script = m_shared->copy();
        const std::uint64_t node = m_node;
        // Captures copies instead of this, so the answer still works once the device object is
        // gone.
        auto answer = [script, node, completion] {
            if (script.descriptorFailures.contains(node))
                completion(std::nullopt, script.descriptorFailures.value(node));
            else
                completion(script.descriptors.value(node), std::nullopt);
        };
        if (script.holdDescriptors) {
            QMutexLocker locker(&m_shared->lock);
            m_shared->heldDescriptors.append(answer);
            return;
        }
        m_shared->onEngine(answer);
    }

    // Sends no first report; the handler stays silent until the test calls report() with the same
    // key.
    void subscribeToAttributes(std::uint16_t endpoint, std::uint32_t cluster, SubscribeParams params,
                               Reports reportHandler) override
    {
        const QString key = QStringLiteral("%1:%2:%3").arg(m_node).arg(endpoint).arg(cluster);
        // The log prints the replace flag reversed: replacing existing subscriptions reads
        // keep=false. Intervals of 1 and 60 for node 5, endpoint 1, cluster 144 begin "subscribe
        // 5:1:144 1-60s".
        m_shared->record(
            QStringLiteral("subscribe %1 %2-%3s keep=%4 resubscribe=%5")
                .arg(key)
                .arg(params.minInterval.count())
                .arg(params.maxInterval.count())
                .arg(params.replaceExistingSubscriptions ? QStringLiteral("false") : QStringLiteral("true"))
                .arg(params.resubscribeAutomatically ? QStringLiteral("true") : QStringLiteral("false")));
        // Locked only now, since record() above takes the same mutex.
        QMutexLocker locker(&m_shared->lock);
        m_shared->subscriptions[key] = std::move(reportHandler);
    }

private:
    std::shared_ptr<ScriptedMatter::Shared> m_shared;
    std::uint64_t m_node;
};

class ScriptedController : public MatterDeviceController
{
public:
    explicit ScriptedController(std::shared_ptr<ScriptedMatter::Shared> shared) : m_shared(std::move(shared))
    {
    }

    void setDelegate(MatterControllerDelegate* delegate) override
    {
        QMutexLocker locker(&m_shared->lock);
        m_shared->delegate = delegate;
    }
    // Returning normally means no more than that the attempt began; its outcome comes when the
    // test calls sessionEstablished(). A scripted failure is thrown at once, after the call is
    // logged.
    void setupCommissioningSession(const MatterSetupPayload& payload, std::uint64_t nodeID) override
    {
        m_shared->record(QStringLiteral("session %1 passcode=%2").arg(nodeID).arg(payload.passcode));
        if (const auto failure = m_shared->copy().sessionFailure)
            throw AppError(*failure);
    }
    void commissionNode(std::uint64_t nodeID) override
    {
        m_shared->record(QStringLiteral("commission %1").arg(nodeID));
    }
    void cancelCommissioning(std::uint64_t nodeID) override
    {
        m_shared->record(QStringLiteral("cancel %1").arg(nodeID));
        if (const auto failure = m_shared->copy().cancelFailure)
            throw AppError(*failure);
    }
    // Makes a new handle each time and accepts any number; a device has no state beyond its node.
    std::shared_ptr<MatterDevice> device(std::uint64_t nodeID) override
    {
        return std::make_shared<ScriptedDevice>(m_shared, nodeID);
    }

private:
    std::shared_ptr<ScriptedMatter::Shared> m_shared;
};

class ScriptedFactory : public MatterControllerFactory
{
public:
    // The context belongs to the thread that runs the maker, and that is where queued answers
    // arrive. A later factory replaces it as the target.
    explicit ScriptedFactory(std::shared_ptr<ScriptedMatter::Shared> shared) : m_shared(std::move(shared))
    {
        m_context = std::make_unique<QObject>();
        m_shared->context = m_context.get();
    }

    // The call and the certificates are noted before a scripted failure is thrown, so a test can
    // inspect a failed start too. The storage pointer is kept, not owned, until stop().
    void start(const MatterStorage* storage, const QList<QByteArray>& paaCertificates) override
    {
        m_storage = storage;
        m_shared->record(QStringLiteral("start"));
        {
            // The inner scope frees the mutex before copy() below locks it again.
            QMutexLocker locker(&m_shared->lock);
            m_shared->paa = paaCertificates;
        }
        if (const auto failure = m_shared->copy().startFailure)
            throw AppError(*failure);
    }
    void stop() override
    {
        // Logged, and the script read, before the lock further down is taken.
        m_shared->record(QStringLiteral("stop"));
        // As a real stack does, its last record is written as it goes down.
        const MatterStorage* storage = std::exchange(m_storage, nullptr);
        if (storage && m_shared->copy().recordOnStop)
            storage->setStorageData(QByteArray("stopped"), QStringLiteral("scripted/last"));
        // Handlers and held answers stay: a test may deliver them late.
        QMutexLocker locker(&m_shared->lock);
        // Current is not cleared, so until the next create both names mean the same controller.
        // Create A, stop, create B: stale is then A and current B.
        if (auto current = m_shared->current.lock())
            m_shared->stale = current;
    }
    // A scripted nullopt is passed on as it is, distinct from the empty list the script starts
    // with.
    std::optional<QList<std::uint64_t>> knownFabrics() override { return m_shared->copy().fabrics; }
    std::shared_ptr<MatterDeviceController>
    createControllerOnExistingFabric(const StartupParams& params) override
    {
        return create(QStringLiteral("create existing"), params);
    }
    std::shared_ptr<MatterDeviceController> createControllerOnNewFabric(const StartupParams& params) override
    {
        return create(QStringLiteral("create new"), params);
    }
    // Checks only the shape, not the check digit: "00000000000" passes, while "3497-011-2332"
    // fails with its 13 characters. Each accepted code yields the same passcode and discriminator.
    std::optional<MatterSetupPayload> setupPayload(const QString& code) override
    {
        // Stands in for the real parser: "MT:" payloads and 11-digit codes.
        if (code.startsWith(QStringLiteral("MT:")) ||
            (code.size() == 11 && std::all_of(code.begin(), code.end(), [](QChar c) { return c.isDigit(); })))
            return MatterSetupPayload{code, 20202021, 3840, false};
        return std::nullopt;
    }

private:
    const MatterStorage* m_storage = nullptr;
    // The existing and the new fabric differ only in the logged text; nothing compares the request
    // with the scripted fabrics. On a scripted failure startup and current keep their earlier
    // values.
    std::shared_ptr<MatterDeviceController> create(const QString& call, const StartupParams& params)
    {
        m_shared->record(call);
        if (const auto failure = m_shared->copy().createFailure)
            throw AppError(*failure);
        auto controller = std::make_shared<ScriptedController>(m_shared);
        QMutexLocker locker(&m_shared->lock);
        m_shared->startup = params;
        m_shared->current = controller;
        m_keep.push_back(controller); // stale controllers stay valid for their late callbacks
        return controller;
    }

    std::shared_ptr<ScriptedMatter::Shared> m_shared;
    std::unique_ptr<QObject> m_context;
    // Holds each controller until the factory goes. After that, unless someone else holds them,
    // the weak references are empty and the callbacks pass a null controller.
    std::vector<std::shared_ptr<MatterDeviceController>> m_keep;
};

} // namespace

ScriptedMatter::ScriptedMatter() : m_shared(std::make_shared<Shared>()) {}

std::function<std::unique_ptr<MatterControllerFactory>()> ScriptedMatter::maker()
{
    // Captures the shared state, not this, so a factory may outlive the ScriptedMatter that made
    // it.
    return [shared = m_shared]() -> std::unique_ptr<MatterControllerFactory> {
        return std::make_unique<ScriptedFactory>(shared);
    };
}

// The change runs with the lock held, so it must touch only the script it is given; calling back
// into this object would deadlock. Calls already answered are unaffected.
void ScriptedMatter::edit(const std::function<void(Script&)>& change)
{
    QMutexLocker locker(&m_shared->lock);
    change(m_shared->script);
}

QStringList ScriptedMatter::calls() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->calls;
}

void ScriptedMatter::clearCalls()
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->calls.clear();
}

QList<QByteArray> ScriptedMatter::paaCertificates() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->paa;
}

std::optional<MatterControllerFactory::StartupParams> ScriptedMatter::lastStartup() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->startup;
}

// True means a handler was found and the delivery queued, not that it has run. The handler stays
// registered, so a test can report again, even after the factory stopped. If an error is given,
// the reports are ignored.
bool ScriptedMatter::report(const QString& key, QList<MatterAttributeReport> reports,
                            std::optional<QString> error)
{
    MatterDevice::Reports handler;
    {
        QMutexLocker locker(&m_shared->lock);
        const auto found = m_shared->subscriptions.find(key);
        if (found == m_shared->subscriptions.end())
            return false;
        handler = found->second;
    }
    m_shared->onEngine([handler, reports, error] {
        if (error)
            handler(std::nullopt, error);
        else
            handler(reports, std::nullopt);
    });
    return true;
}

// Releases what is held now, in the order of the reads. The script's hold flag stays set, so later
// reads are held again until edit() clears it.
void ScriptedMatter::releaseDescriptors()
{
    QList<std::function<void()>> held;
    {
        QMutexLocker locker(&m_shared->lock);
        held.swap(m_shared->heldDescriptors);
    }
    for (auto& answer : held)
        m_shared->onEngine(answer);
}

void ScriptedMatter::sessionEstablished(std::optional<QString> error, bool fromStaleController)
{
    auto shared = m_shared;
    shared->onEngine([shared, error, fromStaleController] {
        // Chosen when the step runs on the engine's thread, not when the test calls: a restart in
        // between changes which controller is meant.
        auto controller = (fromStaleController ? shared->stale : shared->current).lock();
        // With no delegate set the step does nothing, and the test gets no sign of it.
        if (shared->delegate)
            shared->delegate->commissioningSessionEstablishmentDone(controller.get(), error);
    });
}

void ScriptedMatter::commissioningComplete(std::optional<QString> error, std::optional<std::uint64_t> node,
                                           bool fromStaleController)
{
    auto shared = m_shared;
    // Queued like the session callback, so the two arrive in the order the test called them.
    shared->onEngine([shared, error, node, fromStaleController] {
        auto controller = (fromStaleController ? shared->stale : shared->current).lock();
        if (shared->delegate)
            shared->delegate->commissioningComplete(controller.get(), error, node);
    });
}

// The path is the descriptor cluster's server list, 29/1. For endpoint 1 with clusters 144 and 145
// the value is a list of two unsigned integers without tags.
MatterAttributeReport ScriptedMatter::serverList(std::uint16_t endpoint, const QList<std::uint32_t>& clusters)
{
    MatterDataValue list;
    list.type = MatterDataValue::Type::List;
    for (const std::uint32_t cluster : clusters)
        list.fields.push_back({std::nullopt, std::make_shared<const MatterDataValue>(
                                                 MatterDataValue::unsignedInteger(cluster))});
    return {MatterAttributePath{endpoint, 29, 1}, list, std::nullopt};
}

MatterAttributeReport ScriptedMatter::attribute(std::uint16_t endpoint, std::uint32_t cluster,
                                                std::uint32_t attribute, std::optional<MatterDataValue> value,
                                                std::optional<QString> error)
{
    return {MatterAttributePath{endpoint, cluster, attribute}, std::move(value), std::move(error)};
}

// Wraps the number as field 0 of a structure: energy(12345678) gives {0: 12345678}.
MatterDataValue ScriptedMatter::energy(std::uint64_t milliwattHours)
{
    return MatterDataValue::structure(
        {{0, std::make_shared<const MatterDataValue>(MatterDataValue::unsignedInteger(milliwattHours))}});
}

ManualTiming::ManualTiming(QDateTime start) : m_now(std::move(start)) {}

QDateTime ManualTiming::now() const
{
    QMutexLocker locker(&m_lock);
    return m_now;
}

// The due time is fixed from the manual clock now: at 10:00:00 a delay of five seconds is due at
// 10:00:05. Even a delay of zero waits for the next advance().
void ManualTiming::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> step)
{
    QMutexLocker locker(&m_lock);
    m_timers.append({m_now.addMSecs(delay.count()), context, std::move(step)});
}

// Moves the clock without running timers. One that is overdue afterwards waits for the next
// advance(), which may be by zero.
void ManualTiming::setNow(QDateTime now)
{
    QMutexLocker locker(&m_lock);
    m_now = std::move(now);
}

// The clock jumps straight to the end, so steps see that time: with a timer due at 10:05,
// advancing from 10:00 by ten minutes runs it at 10:10. A timer that such a step sets waits for a
// further advance(), even if a real clock would have reached it in between.
void ManualTiming::advance(std::chrono::milliseconds by)
{
    QList<Timer> due;
    {
        QMutexLocker locker(&m_lock);
        m_now = m_now.addMSecs(by.count());
        // Stable, so timers due at the same moment keep the order in which they were set.
        std::stable_sort(m_timers.begin(), m_timers.end(),
                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
        while (!m_timers.isEmpty() && m_timers.first().due <= m_now)
            due.append(m_timers.takeFirst());
    }
    // Posted after the lock is released. A timer whose context has died is dropped here without
    // running.
    for (const Timer& timer : due) {
        if (timer.context)
            QMetaObject::invokeMethod(timer.context.data(), timer.step, Qt::QueuedConnection);
    }
}

// Includes timers whose context is gone, as they are removed only when due.
int ManualTiming::pendingTimers() const
{
    QMutexLocker locker(&m_lock);
    return int(m_timers.size());
}
