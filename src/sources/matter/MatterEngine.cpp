/*
 * Runs a Matter controller on a thread of its own and turns what paired devices report into events
 * and files. The public MatterEngine methods only post calls to MatterEngineCore, which works
 * through them in order on that thread and answers through the sink, also called there. After a
 * start, discover() reads each stored node's cluster list, subscribe() asks for the energy
 * clusters and consume() takes the reports, publishes them and schedules save(). Pairing stores
 * the new node first, then goes through the two delegate callbacks into the same discover(). Start
 * and stop renew a generation ID, by which late callbacks from an earlier run are recognised and
 * dropped.
 */
#include "MatterEngine.h"

#include "MatterFailure.h"
#include "MatterFiles.h"
#include "MatterIdentity.h"
#include "MatterKeychain.h"
#include "MatterMeasurements.h"
#include "MatterSigningKey.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "feeds/LocalData.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/matter/MatterTLV.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <map>
#include <optional>

namespace {

// Cluster and attribute numbers of the Matter standard, in decimal. discover() looks for the two
// measuring clusters in the descriptor's server list, and consume() accepts only the three
// attributes named here.
constexpr std::uint32_t descriptorCluster = 29;
constexpr std::uint32_t serverListAttribute = 1;
constexpr std::uint32_t powerCluster = 144;
constexpr std::uint32_t activePowerAttribute = 8;
constexpr std::uint32_t energyCluster = 145;
constexpr std::uint32_t importedAttribute = 1;
constexpr std::uint32_t exportedAttribute = 2;
// Upper limit handed to drawIdentifier for the ID of a newly paired node.
constexpr std::uint64_t largestNewNodeID = 0x00FFFFFFEFFFFFFFull;
// In seconds: 7 days of 86400 each. An age of exactly this value already counts as too old.
constexpr double trustMaximumAge = 604800;

// Begins with a space because finish() appends it directly to the description of the failure.
const QString attestationHint = QStringLiteral(
    " Geräteattestierung bleibt aktiv. Bei einem abgelaufenen Code in Apple Home einen neuen Freigabecode "
    "erzeugen.");

QString describe(const std::exception& error)
{
    return errorText(error);
}

} // namespace

QDateTime MatterEngine::Timing::now() const
{
    return QDateTime::currentDateTimeUtc();
}

// The context ties the step to the engine: the timer fires on the context's thread, and the step
// is dropped if the context has been destroyed by then.
void MatterEngine::Timing::after(std::chrono::milliseconds delay, QObject* context,
                                 std::function<void()> step)
{
    QTimer::singleShot(delay, context, std::move(step));
}

// Lives on the engine's thread; every member is touched only there.
class MatterEngineCore : public QObject, public MatterControllerDelegate
{
public:
    // Runs on the creating thread, before the core is moved, so it only stores what it is given.
    // The factory itself is made later, in load(), on the engine's thread.
    MatterEngineCore(MatterEngine::Sink sink, MatterEngine::Options options)
        : m_sink(std::move(sink)), m_makeFactory(std::move(options.factory)),
          m_folder(options.folder.isEmpty() ? LocalData::directory() + QStringLiteral("/Matter")
                                            : options.folder),
          m_timing(options.timing ? options.timing : std::make_shared<MatterEngine::Timing>()),
          m_unavailable(options.unavailable)
    {
    }

    void load();
    void installTrust(const MatterTrust& trust);
    void start();
    void stop();
    void pair(const QString& name, const QString& code);
    void cancel();
    void reconnect();

    void commissioningSessionEstablishmentDone(MatterDeviceController* controller,
                                               std::optional<QString> error) override;
    void commissioningComplete(MatterDeviceController* controller, std::optional<QString> error,
                               std::optional<std::uint64_t> nodeID) override;

    // Used only at destruction. Unlike stopOnQueue() it sends no events and leaves the endpoints
    // alone; the factory is stopped while the controller is still held.
    void shutDown()
    {
        if (m_factory)
            m_factory->stop();
        m_controller.reset();
        m_factory.reset();
    }

private:
    void send(MatterEvent::Any event) { m_sink(std::move(event)); }
    void state(const QString& text, bool running, bool pairing)
    {
        send(MatterEvent::State{text, running, pairing});
    }
    void error(const QString& text) { send(MatterEvent::Error{text}); }

    QString path(const QString& name) const { return m_folder + u'/' + name; }
    void write(const QByteArray& bytes, const QString& name);
    // Reads the file anew at each call, so a list installed in the meantime counts at the next
    // start or pairing without further bookkeeping.
    MatterTrust readTrust() const
    {
        return MatterTrust::decode(AtomicFile::read(path(QStringLiteral("trust.json"))));
    }

    void startOnQueue();
    void stopOnQueue();
    void finish(const QString& description);
    void timeout(QUuid generation, std::uint64_t node);

    void discover(std::uint64_t node);
    void subscribe(const std::shared_ptr<MatterDevice>& device, std::uint64_t node, std::uint16_t endpoint,
                   std::uint32_t cluster);
    void consume(const QList<MatterAttributeReport>& reports, std::uint64_t node);
    QList<MatterEndpoint> sortedEndpoints() const;
    void publish() { send(MatterEvent::Endpoints{sortedEndpoints()}); }
    void persistSoon();
    void save();
    QString nodeName(std::uint64_t node) const;

    MatterEngine::Sink m_sink;
    MatterEngine::FactoryMaker m_makeFactory;
    QString m_folder;
    std::shared_ptr<MatterEngine::Timing> m_timing;
    QString m_unavailable;

    // The factory is started with a pointer to this member. It has to stay declared before
    // m_factory, because members are destroyed in reverse order and the keychain must outlive the
    // factory.
    MatterKeychain m_keys;
    std::unique_ptr<MatterControllerFactory> m_factory;
    std::shared_ptr<const MatterSigningKey> m_signer;
    std::shared_ptr<MatterDeviceController> m_controller;
    QList<MatterNode> m_nodes;
    // Keyed by MatterEndpoint::id(). The entries survive a stop with their last values, while
    // devices, subscriptions and running discoveries are cleared.
    QHash<QString, MatterEndpoint> m_endpoints;
    std::map<std::uint64_t, std::shared_ptr<MatterDevice>> m_devices;
    // Holds "node:endpoint:cluster" for each subscription asked for and not yet failed.
    QSet<QString> m_subscribed;
    QSet<std::uint64_t> m_discovering;
    // The node being paired. While it is set, pair() refuses a second pairing; when it is empty,
    // the delegate callbacks and the timeout do nothing.
    std::optional<std::uint64_t> m_pending;
    // Asynchronous steps keep a copy and compare it when they run; a difference means the
    // controller was stopped or started in between.
    QUuid m_generation = QUuid::createUuid();
    bool m_persistenceScheduled = false;
    // When the last history line was written for an endpoint. It is kept in memory only, so the
    // first save after a launch is not held back by the one-minute limit.
    QHash<QString, QDateTime> m_lastHistory;
    // Set once by load() and not reset, so start() stays refused for the life of this engine and
    // the unreadable files are not overwritten by new measurements.
    bool m_loadFailed = false;
};

void MatterEngineCore::load()
{
    if (m_makeFactory)
        m_factory = m_makeFactory();
    try {
        // Both files are decoded into locals first. If the second one fails, the members stay
        // empty instead of holding nodes without their endpoints.
        QList<MatterNode> nodes;
        if (QFile::exists(path(QStringLiteral("devices.json"))))
            nodes = MatterFiles::decodeNodes(AtomicFile::read(path(QStringLiteral("devices.json"))));
        QHash<QString, MatterEndpoint> endpoints;
        if (QFile::exists(path(QStringLiteral("latest.json")))) {
            for (MatterEndpoint endpoint :
                 MatterFiles::decodeEndpoints(AtomicFile::read(path(QStringLiteral("latest.json"))))) {
                // The stored status may still claim a connection from the last run, so it is
                // replaced before anything is shown.
                endpoint.status = QStringLiteral("Lokaler Datenstand · noch nicht verbunden");
                endpoints.insert(endpoint.id(), endpoint);
            }
        }
        m_nodes = nodes;
        m_endpoints = endpoints;
    } catch (const std::exception& failure) {
        m_loadFailed = true;
        error(QStringLiteral("Matter-Daten nicht lesbar; unverändert belassen. ") + describe(failure));
        return;
    }
    send(MatterEvent::Nodes{m_nodes});
    publish();
    try {
        const MatterTrust trust = readTrust();
        send(MatterEvent::Trust{trust.fetched, int(trust.certificates.size())});
    } catch (const std::exception&) {
        // No list yet, or one to be replaced: the store offers the download.
    }
}

void MatterEngineCore::write(const QByteArray& bytes, const QString& name)
{
    if (!QDir().mkpath(m_folder))
        throw FileError(QStringLiteral("Der Ordner %1 konnte nicht angelegt werden.").arg(m_folder));
    AtomicFile::write(path(name), bytes);
}

// Only stores and announces the list. A controller that is already running is not given the new
// certificates; they are passed on at the next start.
void MatterEngineCore::installTrust(const MatterTrust& trust)
{
    try {
        write(trust.encode(), QStringLiteral("trust.json"));
    } catch (const std::exception& failure) {
        error(describe(failure));
        // Without this the store would go on saying the roots are loading.
        state(QStringLiteral("Zertifikate nicht aktualisiert"), m_controller != nullptr, false);
        return;
    }
    send(MatterEvent::Trust{trust.fetched, int(trust.certificates.size())});
    state(QStringLiteral("CSA-Zertifikate gespeichert. Controller kann gestartet werden."),
          m_controller != nullptr, false);
}

void MatterEngineCore::start()
{
    if (m_loadFailed) {
        error(QStringLiteral("Lokale Matter-Dateien zuerst prüfen; Controller bleibt gestoppt."));
        // Without this the store would go on saying the controller is starting.
        state(QStringLiteral("Controller nicht gestartet"), false, false);
        return;
    }
    if (m_controller)
        return;
    // startOnQueue() may throw at any of its steps, also after the factory was started. The
    // handler therefore always takes the factory down, so that the next attempt begins from a
    // stopped state.
    try {
        startOnQueue();
    } catch (const std::exception& failure) {
        if (m_factory)
            m_factory->stop();
        m_controller.reset();
        state(QStringLiteral("Controller nicht gestartet"), false, false);
        error(describe(failure));
        return;
    }
    // The loop runs over a copy, so it stays valid even if m_nodes is replaced while it runs. The
    // copy is cheap, as QList shares its data.
    for (const MatterNode& node : QList<MatterNode>(m_nodes))
        discover(node.id);
}

// Brings up the controller or throws. The order matters: certificates and identity are checked
// before the factory starts, and the known fabrics are asked for after it. A new identity or
// fabric is made only while no node is stored, since paired devices would not accept a different
// one.
void MatterEngineCore::startOnQueue()
{
    const MatterTrust trust = readTrust();
    // A negative age means the list was fetched in the future by this clock. Five minutes of that
    // are tolerated: fetched at 10:04 with the clock at 10:00 gives -240 and passes, fetched at
    // 10:06 gives -360 and is refused.
    const double age = double(trust.fetched.msecsTo(m_timing->now())) / 1000.0;
    if (trust.certificates.isEmpty() || age < -300 || age >= trustMaximumAge)
        throw MatterFailure(
            QStringLiteral("Bitte zuerst die CSA-Zertifikate aktualisieren (maximal 7 Tage alt)."));

    if (!m_factory)
        throw MatterFailure(m_unavailable.isEmpty() ? QStringLiteral("Matter-Controller nicht verfügbar.")
                                                    : m_unavailable);

    MatterIdentity identity;
    if (const std::optional<QByteArray> stored = m_keys.read(QStringLiteral("identity"))) {
        identity = MatterIdentity::decode(*stored);
    } else if (!m_nodes.isEmpty()) {
        throw MatterFailure(QStringLiteral("Controller-Schlüssel fehlen. Gespeicherte Geräte benötigen ihre "
                                           "ursprünglichen Schlüssel; keine neue Fabric erzeugt."));
    } else {
        // Written to the keychain before it is used, so the next start finds the keys that the
        // fabric was created with. If the write throws, no fabric is made from this identity.
        identity = MatterIdentity::create();
        m_keys.write(QStringLiteral("identity"), identity.encode());
    }
    m_signer = std::make_shared<const MatterSigningKey>(identity.root);

    m_factory->start(&m_keys, trust.certificates);
    MatterControllerFactory::StartupParams params;
    params.ipk = identity.ipk;
    params.fabricID = identity.fabric;
    params.nocSigner = m_signer;
    params.vendorID = 0xFFF1;

    // An empty optional and an empty list mean different things: the first says the fabrics could
    // not be read and ends the start, the second that there are none. Only the second, together
    // with an empty node list, leads to a new fabric.
    const std::optional<QList<std::uint64_t>> fabrics = m_factory->knownFabrics();
    std::shared_ptr<MatterDeviceController> controller;
    if (!fabrics)
        throw MatterFailure(QStringLiteral("Gespeicherte Matter-Fabrics konnten nicht gelesen werden."));
    if (!fabrics->isEmpty())
        controller = m_factory->createControllerOnExistingFabric(params);
    else if (!m_nodes.isEmpty())
        throw MatterFailure(
            QStringLiteral("Gespeicherte Geräte vorhanden, aber die Controller-Fabric fehlt im "
                           "Schlüsselbund. Keine neue Fabric erzeugt."));
    else
        controller = m_factory->createControllerOnNewFabric(params);
    if (!controller)
        throw MatterFailure(QStringLiteral("Matter-Controller konnte nicht erzeugt werden."));

    // Assigned only after everything above has succeeded, because a non-null m_controller is what
    // the other methods take as the sign of a running controller.
    m_controller = controller;
    m_controller->setDelegate(this);
    m_generation = QUuid::createUuid();
    state(QStringLiteral("Controller läuft · Geräte werden verbunden"), true, false);
}

void MatterEngineCore::stop()
{
    stopOnQueue();
}

// Shared by stop(), cancel(), timeout() and finish(). The last three send their own state
// afterwards, which replaces the general text sent here. Stored nodes and measured values are
// kept.
void MatterEngineCore::stopOnQueue()
{
    // Renewed first, so that a callback set off by the shutdown below already finds a different
    // generation and leaves the cleared sets untouched.
    m_generation = QUuid::createUuid();
    m_pending.reset();
    if (m_factory)
        m_factory->stop();
    m_controller.reset();
    m_devices.clear();
    m_subscribed.clear();
    m_discovering.clear();
    for (MatterEndpoint& endpoint : m_endpoints)
        endpoint.status = QStringLiteral("Gestoppt · letzter gespeicherter Wert");
    publish();
    state(QStringLiteral("Controller gestoppt; Kopplungen bleiben gespeichert"), false, false);
}

// Starts a pairing, whose further steps arrive through the delegate callbacks. Without a
// controller or with a pairing under way it returns silently. Any failure in here, a mistyped code
// included, goes through finish() and so also stops the running controller.
void MatterEngineCore::pair(const QString& name, const QString& code)
{
    if (!m_controller || m_pending)
        return;
    try {
        const MatterTrust trust = readTrust();
        // Checked again here because the controller may have been running for days since start()
        // looked at the list.
        if (double(trust.fetched.msecsTo(m_timing->now())) / 1000.0 >= trustMaximumAge)
            throw MatterFailure(QStringLiteral("CSA-Zertifikate aktualisieren und Controller neu starten."));
        const std::optional<MatterSetupPayload> payload = m_factory->setupPayload(code);
        if (!payload)
            throw MatterFailure(QStringLiteral("Ungültiger Matter-Kopplungscode."));
        const std::uint64_t node = MatterIdentity::drawIdentifier(largestNewNodeID);
        QList<MatterNode> nodes = m_nodes;
        // The node is stored before the device is contacted. If the device joins after the pairing
        // was given up, its ID is then known and reconnect() can find it; an entry also remains
        // when the pairing fails.
        nodes.append(MatterNode{node, name, m_timing->now()});
        write(MatterFiles::encodeNodes(nodes), QStringLiteral("devices.json"));
        // Taken over only after the write has succeeded, so the list in memory is never ahead of
        // devices.json.
        m_nodes = nodes;
        send(MatterEvent::Nodes{m_nodes});
        // Must be set before the session is opened, since the delegate callbacks ignore calls that
        // arrive without a pending node.
        m_pending = node;
        m_controller->setupCommissioningSession(*payload, node);
        state(QStringLiteral("Suche Gerät und stelle sichere Kopplung her …"), true, true);
        const QUuid generation = m_generation;
        // The timer is never cancelled. It carries the generation and the node, and timeout()
        // decides by them whether this pairing is still the current one.
        m_timing->after(MatterEngine::pairingTimeout, this,
                        [this, generation, node] { timeout(generation, node); });
    } catch (const std::exception& failure) {
        finish(describe(failure));
    }
}

void MatterEngineCore::commissioningSessionEstablishmentDone(MatterDeviceController* controller,
                                                             std::optional<QString> failure)
{
    // Drops calls from a controller that has been replaced or stopped, and calls after the pairing
    // has ended. m_pending may be read below only because of this check.
    if (controller != m_controller.get() || !controller || !m_pending)
        return;
    if (failure) {
        finish(*failure);
        return;
    }
    try {
        m_controller->commissionNode(*m_pending);
    } catch (const std::exception& refused) {
        finish(describe(refused));
    }
}

void MatterEngineCore::commissioningComplete(MatterDeviceController* controller,
                                             std::optional<QString> failure,
                                             std::optional<std::uint64_t> nodeID)
{
    if (controller != m_controller.get() || !controller || !m_pending)
        return;
    if (failure) {
        finish(*failure);
        return;
    }
    if (!nodeID) {
        finish(QStringLiteral("Kopplung ohne Geräte-ID beendet."));
        return;
    }
    // A report for another node does not end this pairing; m_pending stays set and the timeout
    // stays in force.
    if (*nodeID != *m_pending)
        return;
    // Clearing this also disarms the running timer, whose comparison with the node then fails.
    m_pending.reset();
    state(QStringLiteral("Gerät gekoppelt · Energieattribute werden geprüft"), true, false);
    discover(*nodeID);
}

void MatterEngineCore::timeout(QUuid generation, std::uint64_t node)
{
    // If node A was paired after 20 seconds and node B is being paired when A's timer fires,
    // m_pending holds B and the call does nothing. An empty m_pending differs from any node as
    // well.
    if (generation != m_generation || m_pending != node)
        return;
    if (m_controller) {
        try {
            m_controller->cancelCommissioning(node);
        } catch (const std::exception&) {
            // The controller is stopped next in any case.
        }
    }
    stopOnQueue();
    state(QStringLiteral("Kopplung nach 120 Sekunden abgebrochen · Controller neu starten"), false, false);
    error(QStringLiteral(
        "Kopplungsfenster, aktuellen Freigabecode und gemeinsames Netzwerk prüfen. Ein eventuell "
        "bereits hinzugefügtes Gerät kann über „Erneut verbinden“ gefunden werden."));
}

void MatterEngineCore::cancel()
{
    if (!m_pending)
        return;
    if (m_controller) {
        // A refusal to cancel is only reported; the controller is stopped below either way. The
        // node has to be read here, before stopOnQueue() resets it.
        try {
            m_controller->cancelCommissioning(*m_pending);
        } catch (const std::exception& failure) {
            error(describe(failure));
        }
    }
    stopOnQueue();
    state(QStringLiteral("Kopplung abgebrochen · Controller vor erneutem Versuch starten"), false, false);
}

// Common end of a failed pairing. The state goes out after the stop, so that its text is the last
// one sent, followed by the error with the hint.
void MatterEngineCore::finish(const QString& description)
{
    stopOnQueue();
    state(QStringLiteral("Kopplung nicht abgeschlossen · Controller neu starten"), false, false);
    error(description + attestationHint);
}

// Looks at the stored nodes again. discover() skips those whose read is still running, subscribe()
// skips clusters already subscribed, and without a controller nothing happens.
void MatterEngineCore::reconnect()
{
    for (const MatterNode& node : QList<MatterNode>(m_nodes))
        discover(node.id);
}

QString MatterEngineCore::nodeName(std::uint64_t node) const
{
    for (const MatterNode& known : m_nodes) {
        if (known.id == node)
            return known.name;
    }
    return QString::number(node);
}

// Reads the cluster lists of one node and subscribes to the energy clusters found. m_discovering
// allows one read per node at a time.
void MatterEngineCore::discover(std::uint64_t node)
{
    if (!m_controller || m_discovering.contains(node))
        return;
    m_discovering.insert(node);
    // A reference into the map, so a handle made on first use is kept there and used again by
    // later discoveries of this run.
    std::shared_ptr<MatterDevice>& device = m_devices[node];
    if (!device)
        device = m_controller->device(node);
    const QUuid generation = m_generation;
    const QPointer<MatterEngineCore> self(this);
    const std::shared_ptr<MatterDevice> handle = device;
    // No endpoint is given, so a single answer can cover several; each report names its own in its
    // path. The callback holds the handle, which keeps the device object alive even if m_devices
    // is cleared meanwhile.
    handle->readAttributes(
        std::nullopt, descriptorCluster, serverListAttribute,
        [self, generation, node, handle](std::optional<QList<MatterAttributeReport>> reports,
                                         std::optional<QString> failure) {
            // The return must come before m_discovering is touched: after a restart the set may
            // already hold this node for a newer read, which a stale answer would otherwise
            // release.
            if (!self || self->m_generation != generation)
                return;
            self->m_discovering.remove(node);
            if (failure) {
                self->error(self->nodeName(node) + QStringLiteral(": Verbindung nicht möglich – ") +
                            *failure);
                return;
            }
            bool found = false;
            for (const MatterAttributeReport& report : reports.value_or(QList<MatterAttributeReport>{})) {
                if (report.error || !report.path || !report.value ||
                    report.value->type != MatterDataValue::Type::List)
                    continue;
                QList<std::uint32_t> clusters;
                for (const MatterDataValue::Field& element : report.value->fields) {
                    if (!element.data)
                        continue;
                    const MatterDataValue& number = *element.data;
                    // Both integer kinds are accepted as cluster numbers; elements of other types
                    // are passed over without rejecting the list.
                    if (number.type == MatterDataValue::Type::UnsignedInteger)
                        clusters.append(std::uint32_t(number.unsignedValue));
                    else if (number.type == MatterDataValue::Type::SignedInteger)
                        clusters.append(std::uint32_t(number.signedValue));
                }
                // A list of 29 and 144 goes on, one of 29 and 6 is skipped. The error after the
                // loop comes only if no endpoint of the node passes.
                if (!clusters.contains(powerCluster) && !clusters.contains(energyCluster))
                    continue;
                found = true;
                const std::uint16_t endpoint = report.path->endpoint;
                const QString key = QString::number(node) + u':' + QString::number(endpoint);
                // An endpoint already known, for example from latest.json, keeps its entry and so
                // its last values until a report replaces them.
                auto entry = self->m_endpoints.find(key);
                if (entry == self->m_endpoints.end())
                    entry = self->m_endpoints.insert(key, MatterEndpoint(node, endpoint, clusters));
                entry->status = QStringLiteral("Verbunden · Energieattribute werden gelesen");
                for (const std::uint32_t cluster : {powerCluster, energyCluster}) {
                    if (clusters.contains(cluster))
                        self->subscribe(handle, node, endpoint, cluster);
                }
            }
            if (!found)
                self->error(self->nodeName(node) +
                            QStringLiteral(": Keine zugänglichen standardisierten Energie-Cluster "
                                           "gefunden. HomeKit-only-Geräte und reine Home-Zentralen "
                                           "liefern hier keine Messwerte."));
            self->publish();
        });
}

void MatterEngineCore::subscribe(const std::shared_ptr<MatterDevice>& device, std::uint64_t node,
                                 std::uint16_t endpoint, std::uint32_t cluster)
{
    const QString key = QStringLiteral("%1:%2:%3")
                            .arg(QString::number(node), QString::number(endpoint), QString::number(cluster));
    // The key is entered before the request goes out, so a second discovery cannot subscribe twice
    // while the first request is still open.
    if (m_subscribed.contains(key))
        return;
    m_subscribed.insert(key);
    const QUuid generation = m_generation;
    const QPointer<MatterEngineCore> self(this);
    device->subscribeToAttributes(
        endpoint, cluster, MatterDevice::SubscribeParams{},
        [self, generation, node, endpoint, key](std::optional<QList<MatterAttributeReport>> reports,
                                                std::optional<QString> failure) {
            if (!self || self->m_generation != generation)
                return;
            if (failure) {
                // Releasing the key lets a later reconnect() subscribe again. The values of the
                // endpoint stay; only its status tells of the interruption.
                self->m_subscribed.remove(key);
                const QString id = QString::number(node) + u':' + QString::number(endpoint);
                if (auto entry = self->m_endpoints.find(id); entry != self->m_endpoints.end())
                    entry->status = QStringLiteral("Verbindung unterbrochen: ") + *failure;
                self->publish();
                return;
            }
            self->consume(reports.value_or(QList<MatterAttributeReport>{}), node);
        });
}

// Takes a batch of reports for one node. Reports without a path, for an unknown endpoint or for
// another attribute are ignored; the list is published and the save scheduled once per batch, not
// once per report.
void MatterEngineCore::consume(const QList<MatterAttributeReport>& reports, std::uint64_t node)
{
    for (const MatterAttributeReport& report : reports) {
        if (!report.path)
            continue;
        const QString key = QString::number(node) + u':' + QString::number(report.path->endpoint);
        const auto entry = m_endpoints.find(key);
        if (entry == m_endpoints.end())
            continue;
        const MatterAttributePath& where = *report.path;
        const bool power = where.cluster == powerCluster && where.attribute == activePowerAttribute;
        const bool energy = where.cluster == energyCluster &&
                            (where.attribute == importedAttribute || where.attribute == exportedAttribute);
        if (!power && !energy)
            continue;
        const MatterDataValue* data = report.value ? &*report.value : nullptr;
        const std::optional<double> value = power ? MatterMeasurements::watts(MatterTLV::number(data))
                                                  : MatterMeasurements::kWh(MatterTLV::energy(data));
        // Stamped with the time of receipt on this machine, which save() later compares to find
        // new values.
        const std::optional<MatterValue> measured =
            value ? std::optional<MatterValue>(MatterValue{*value, m_timing->now()}) : std::nullopt;
        // An empty result is assigned too: a value that can no longer be read disappears instead
        // of standing there as current.
        if (power)
            entry->watts = measured;
        else if (where.attribute == importedAttribute)
            entry->importedKWh = measured;
        else
            entry->exportedKWh = measured;
        // The status belongs to the endpoint as a whole, so with several reports in a batch the
        // last accepted one decides.
        entry->status = report.error ? QStringLiteral("Attribut nicht lesbar")
                                     : QStringLiteral("Verbunden · aktuelle Berichte");
    }
    publish();
    persistSoon();
}

QList<MatterEndpoint> MatterEngineCore::sortedEndpoints() const
{
    QList<MatterEndpoint> list = m_endpoints.values();
    // By id as text, character by character: node 10 before node 9.
    std::stable_sort(list.begin(), list.end(),
                     [](const MatterEndpoint& a, const MatterEndpoint& b) { return a.id() < b.id(); });
    return list;
}

// Gathers bursts: the first report starts the timer, and those that arrive before it fires go into
// the same save, which takes the values as they are then. The timer does not depend on the
// generation, so a save that is due still runs after a stop.
void MatterEngineCore::persistSoon()
{
    if (m_persistenceScheduled)
        return;
    m_persistenceScheduled = true;
    m_timing->after(MatterEngine::saveDelay, this, [this] { save(); });
}

// Writes the current values to latest.json and those endpoints that are due to the history.
// Failures are collected and reported in one message at the end.
void MatterEngineCore::save()
{
    m_persistenceScheduled = false;
    const QList<MatterEndpoint> list = sortedEndpoints();
    const QDateTime now = m_timing->now();
    QList<MatterEndpoint> due;
    for (const MatterEndpoint& endpoint : list) {
        std::optional<QDateTime> newest;
        for (const std::optional<MatterValue>& value :
             {endpoint.watts, endpoint.importedKWh, endpoint.exportedKWh}) {
            if (value && (!newest || value->received > *newest))
                newest = value->received;
        }
        // An endpoint without a single value has nothing for the history; it still goes into
        // latest.json.
        if (!newest)
            continue;
        const auto last = m_lastHistory.constFind(endpoint.id());
        // Due means something newer than the last line and at least a minute since it. After a
        // line at 12:00:00, a value received at 12:00:40 is skipped by a save at 12:00:42, but a
        // save from 12:01:00 on takes it up.
        if (last != m_lastHistory.constEnd() && (*newest <= *last || last->msecsTo(now) < 60000))
            continue;
        due.append(endpoint);
    }
    // The history first: a kill before the file leaves the batch stored and
    // only the file a save behind, never the file ahead of a lost batch.
    std::optional<QString> refused;
    if (!due.isEmpty()) {
        try {
            HistoryDatabase::recordLine(
                MatterFiles::historyLine(due),
                path(QStringLiteral("history-") + Dates::key(now) + QStringLiteral(".jsonl")));
            // Noted only after the line was stored, so endpoints of a failed batch are still due
            // at the next save.
            for (const MatterEndpoint& endpoint : due)
                m_lastHistory.insert(endpoint.id(), now);
        } catch (const std::exception& failure) {
            refused = describe(failure);
        }
    }
    // Attempted even when the history was refused. If both fail, the message names this later
    // failure.
    try {
        write(MatterFiles::encodeEndpoints(list), QStringLiteral("latest.json"));
    } catch (const std::exception& failure) {
        refused = describe(failure);
    }
    if (refused)
        error(QStringLiteral("Matter-Messwerte konnten nicht gespeichert werden: ") + *refused);
}

// The core is created without a parent, as Qt does not move objects that have one to another
// thread. load() is the first call posted to it, so the files are read before any command from the
// public methods runs.
MatterEngine::MatterEngine(Sink sink, Options options)
    : m_thread(new QThread), m_core(new MatterEngineCore(std::move(sink), std::move(options)))
{
    m_thread->setObjectName(QStringLiteral("be.zq4.Enlumo.matter"));
    m_core->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->load(); });
}

// The deletion is posted like any other call, so commands given earlier still run first and none
// of them meets a deleted core.
MatterEngine::~MatterEngine()
{
    // The controller goes down on its own thread; a thread still caught in a
    // keychain wait at exit is left to the end of the process.
    QMetaObject::invokeMethod(m_core, [core = m_core] {
        core->shutDown();
        delete core;
        // Quit from here: a quit sent from outside can end the thread's loop
        // before this call has run, and the core would never go down.
        QThread::currentThread()->quit();
    });
    // Waits at most five seconds. If the thread has not ended by then, its object is deliberately
    // not deleted, since Qt aborts the program when a running QThread is destroyed.
    if (m_thread->wait(5000))
        delete m_thread;
}

// The arguments are captured by value here and in pair(), because the caller has long returned
// when the core gets to the call.
void MatterEngine::installTrust(MatterTrust trust)
{
    QMetaObject::invokeMethod(m_core, [core = m_core, trust] { core->installTrust(trust); });
}

void MatterEngine::start()
{
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->start(); });
}

void MatterEngine::stop()
{
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->stop(); });
}

void MatterEngine::pair(QString name, QString code)
{
    QMetaObject::invokeMethod(m_core, [core = m_core, name, code] { core->pair(name, code); });
}

void MatterEngine::cancel()
{
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->cancel(); });
}

void MatterEngine::reconnect()
{
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->reconnect(); });
}

// Calls done on the context's thread once the calls posted before this one have run. It does not
// wait for timers or device answers still open, such as a scheduled save. If the context is gone
// by then, done is dropped.
void MatterEngine::drain(QObject* context, std::function<void()> done)
{
    const QPointer<QObject> target(context);
    QMetaObject::invokeMethod(m_core, [target, done] {
        if (target)
            QMetaObject::invokeMethod(target.data(), done, Qt::QueuedConnection);
    });
}
