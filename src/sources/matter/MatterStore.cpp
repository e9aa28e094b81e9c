/*
 * Mirrors a Matter engine's state on the GUI thread and passes commands to it. Starting and
 * pairing set their flags at once and queue the work; the engine's events come back through
 * receive(), which replaces the assumption with the reported state. autoStart() chains the steps:
 * wait for the engine's load, refresh the trust list if it is missing or old, then start unless an
 * error is set. Code that resumes after a wait must check that the store still exists before
 * touching a member.
 */
#include "MatterStore.h"

#include "MatterTrust.h"
#include "feeds/LocalData.h"
#include "platform/AppError.h"
#include "platform/matter/MatterBridgeFactory.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

MatterStore::MatterStore(QObject* parent, std::optional<MatterEngine::Options> options) : QObject(parent)
{
    m_state.forward(this, nullptr, nullptr, &MatterStore::statusChanged, &MatterStore::errorChanged);
    // Options from the caller are used without looking for the bridge, even if they name no
    // factory.
    MatterEngine::Options engineOptions = options.value_or(MatterEngine::Options{});
    if (!options) {
        // The bridge process, where this machine can run it.
        if (const std::optional<QString> reason = MatterBridge::unavailableReason()) {
            engineOptions.unavailable = QStringLiteral("Matter-Controller nicht verfügbar: ") + *reason;
        } else {
            engineOptions.factory = [] {
                MatterBridgeFactory::Options factory;
                factory.cacheFile = LocalData::directory() + QStringLiteral("/Matter/attribute-cache.json");
                return std::make_unique<MatterBridgeFactory>(std::move(factory));
            };
        }
    }
    // Set even when there is a factory, because the factory may still return nothing and a start
    // then needs its sentence.
    if (engineOptions.unavailable.isEmpty())
        engineOptions.unavailable = unavailable;
    // Must come before engineOptions is moved into the engine. Both share a given clock, so ages
    // computed here match the engine's time.
    m_timing = engineOptions.timing ? engineOptions.timing : std::make_shared<MatterEngine::Timing>();
    const QPointer<MatterStore> self(this);
    // Called on the engine's thread: each event is posted to the GUI thread in
    // the order sent, and dropped there once the store is gone.
    auto sink = [self](MatterEvent::Any event) {
        // Posted to the application, not the store, since the store may already be gone when the
        // engine sends. The pointer is tested inside the posted step, on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, event = std::move(event)] {
                if (self)
                    self->receive(event);
            },
            Qt::QueuedConnection);
    };
    m_engine = std::make_unique<MatterEngine>(sink, std::move(engineOptions));
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &MatterStore::finishBeforeQuit);
}

void MatterStore::finishBeforeQuit()
{
    if (!m_running && !m_starting && !m_pairing)
        return;
    // Queued before the drain, so the drain's callback means that the stop has run.
    m_engine->stop();
    QEventLoop loop;
    // The callback can arrive after the time limit has ended the wait and the loop is destroyed;
    // the pointer is null by then.
    const QPointer<QEventLoop> waiting(&loop);
    m_engine->drain(this, [waiting] {
        if (waiting)
            waiting->quit();
    });
    // Bounds the wait to ten seconds, so an engine that does not answer cannot hold up quitting.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

MatterStore::~MatterStore() = default;

QDateTime MatterStore::now() const
{
    return m_timing->now();
}

void MatterStore::receive(const MatterEvent::Any& event)
{
    if (const auto* state = std::get_if<MatterEvent::State>(&event)) {
        setStatus(state->text);
        setRunning(state->running);
        setPairing(state->pairing);
        // A State event ends the starting phase whether or not the controller is running.
        setStarting(false);
    } else if (const auto* nodes = std::get_if<MatterEvent::Nodes>(&event)) {
        setNodes(nodes->nodes);
    } else if (const auto* endpoints = std::get_if<MatterEvent::Endpoints>(&event)) {
        setEndpoints(endpoints->endpoints);
    } else if (const auto* trust = std::get_if<MatterEvent::Trust>(&event)) {
        setTrust(trust->fetched, trust->count);
    } else if (const auto* error = std::get_if<MatterEvent::Error>(&event)) {
        setError(error->text);
        // An error ends the starting phase too, but leaves running and pairing as they are until
        // the next State event.
        setStarting(false);
    }
}

QCoro::Task<> MatterStore::updateTrust()
{
    // The list is not replaced under a running controller, and a second download does not begin
    // beside the first.
    if (m_running || m_downloading)
        co_return;
    setDownloading(true);
    setError(std::nullopt);
    setStatus(QStringLiteral("Lade öffentliche Produktionszertifikate von der CSA …"));
    const QPointer<MatterStore> self(this);
    try {
        MatterTrust trust = co_await MatterTrust::download();
        if (!self)
            co_return;
        // Only queues the installation; the new date and count arrive later as a Trust event.
        m_engine->installTrust(std::move(trust));
        setDownloading(false);
    } catch (const std::exception& failure) {
        if (!self)
            co_return;
        // The error stays set after the return, and that is how autoStart() learns of the failure.
        setError(errorText(failure));
        setStatus(QStringLiteral("Zertifikate nicht aktualisiert"));
        setDownloading(false);
    }
}

QCoro::Task<> MatterStore::autoStart()
{
    if (m_running || m_starting || m_downloading)
        co_return;
    const QPointer<MatterStore> self(this);
    // The engine's load reports the trust date; wait until it has arrived.
    m_engine->drain(this, [self] {
        if (self)
            emit self->drained();
    });
    co_await qCoro(this, &MatterStore::drained);
    if (!self)
        co_return;
    // An age of exactly trustRefreshAge seconds already refreshes. A date in the future gives a
    // negative age and counts as fresh.
    if (!m_trustDate || m_trustDate->secsTo(now()) >= trustRefreshAge) {
        co_await updateTrust();
        if (!self)
            co_return;
        // The engine's answer to the new list (or its failed write) comes first.
        m_engine->drain(this, [self] {
            if (self)
                emit self->drained();
        });
        co_await qCoro(this, &MatterStore::drained);
        if (!self)
            co_return;
    }
    // Tested before start(), which clears the error. start() checks the flags again, as a start
    // may have happened during the waits.
    if (!m_state.error())
        start();
}

void MatterStore::start()
{
    if (m_running || m_starting)
        return;
    // Set before the engine answers, so a second call in the meantime returns early.
    setStarting(true);
    setError(std::nullopt);
    setStatus(QStringLiteral("Starte sicheren Controller …"));
    m_engine->start();
}

void MatterStore::stop()
{
    // The flags stay as they are until the engine reports its new state.
    m_engine->stop();
}

void MatterStore::pair(const QString& name, const QString& code)
{
    setError(std::nullopt);
    // Assumed at once; the next State event confirms or clears it.
    setPairing(true);
    m_engine->pair(name.trimmed(), code.trimmed());
}

void MatterStore::cancel()
{
    m_engine->cancel();
}

void MatterStore::reconnect()
{
    setError(std::nullopt);
    m_engine->reconnect();
}

QString MatterStore::name(std::uint64_t node) const
{
    for (const MatterNode& known : m_nodes) {
        if (known.id == node)
            return known.name;
    }
    // An unknown node 7 is shown as "Gerät 7".
    return QStringLiteral("Gerät ") + QString::number(node);
}

void MatterStore::setNodes(const QList<MatterNode>& value)
{
    // List events carry the whole list, so an unchanged one must not signal. As in the setters
    // below, the value is stored before the signal, and slots read the new one.
    if (value == m_nodes)
        return;
    m_nodes = value;
    emit nodesChanged();
}

void MatterStore::setEndpoints(const QList<MatterEndpoint>& value)
{
    if (value == m_endpoints)
        return;
    m_endpoints = value;
    emit endpointsChanged();
}

void MatterStore::setRunning(bool value)
{
    if (value == m_running)
        return;
    m_running = value;
    emit runningChanged();
}

void MatterStore::setPairing(bool value)
{
    if (value == m_pairing)
        return;
    m_pairing = value;
    emit pairingChanged();
}

void MatterStore::setDownloading(bool value)
{
    if (value == m_downloading)
        return;
    m_downloading = value;
    emit downloadingChanged();
}

void MatterStore::setStarting(bool value)
{
    if (value == m_starting)
        return;
    m_starting = value;
    emit startingChanged();
}

void MatterStore::setTrust(const QDateTime& date, int count)
{
    // An unset date differs from any date, so the first event signals. Date and count signal
    // separately: a slot on trustDateChanged still sees the previous count.
    if (m_trustDate != date) {
        m_trustDate = date;
        emit trustDateChanged();
    }
    if (m_trustCount != count) {
        m_trustCount = count;
        emit trustCountChanged();
    }
}
