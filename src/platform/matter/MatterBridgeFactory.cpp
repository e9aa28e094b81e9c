/*
 * Runs the Matter controller in a separate process and reaches it through named JSON requests.
 * start() builds a Run, which reads the stored records, launches the process and hands it those
 * records before a controller is made. Controllers and devices hold the Run weakly and send their
 * requests through its bridge. Replies complete the request that asked; other messages pass
 * through Run::receive() to the storage, a subscription's handler or the current controller. The
 * Run's stopping flag ties these paths together: once it is set, replies and reports are dropped,
 * while storage records are still taken in.
 */
#include "MatterBridgeFactory.h"

#include "MatterSetupCode.h"
#include "MatterTLV.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtDebug>
#include <algorithm>

namespace {

const QString notRunning = QStringLiteral("Der Matter-Dienst läuft nicht.");

// 64-bit identifiers travel as strings, because a JSON number is commonly read as a double, which
// is exact only up to 2^53: 9007199254740993 would come back as 9007199254740992.
QString decimal(std::uint64_t value)
{
    return QString::number(value);
}

// The reverse of decimal(). A value that is not a string reads as empty text and fails the
// conversion, so a JSON number, a null and a missing field all give nothing.
std::optional<std::uint64_t> identifier(const QJsonValue& value)
{
    bool ok = false;
    const std::uint64_t number = value.toString().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A missing error and a null one both mean success. An error that is present but not text still
// counts as a failure and gets the fallback description.
std::optional<QString> errorOf(const QJsonObject& fields)
{
    const QJsonValue error = fields.value(QStringLiteral("error"));
    if (error.isUndefined() || error.isNull())
        return std::nullopt;
    return error.toString(QStringLiteral("Unbekannter Fehler des Matter-Dienstes."));
}

// The reports of a read or a subscription: a path of three numbers, and a
// TLV value or an error.
QList<MatterAttributeReport> reportsOf(const QJsonArray& list)
{
    QList<MatterAttributeReport> reports;
    for (const QJsonValue& entry : list) {
        const QJsonObject object = entry.toObject();
        MatterAttributeReport report;
        const QJsonValue endpoint = object.value(QStringLiteral("endpoint"));
        const QJsonValue cluster = object.value(QStringLiteral("cluster"));
        const QJsonValue attribute = object.value(QStringLiteral("attribute"));
        if (endpoint.isDouble() && cluster.isDouble() && attribute.isDouble()) {
            const double e = endpoint.toDouble(), c = cluster.toDouble(), a = attribute.toDouble();
            // The ranges are checked while the numbers are still doubles, since casting an
            // out-of-range double to an integer is undefined. An entry that fails, such as
            // endpoint 65536, keeps its default path but stays in the list.
            if (e >= 0 && e <= 0xFFFF && c >= 0 && c <= 0xFFFFFFFFu && a >= 0 && a <= 0xFFFFFFFFu)
                report.path = MatterAttributePath{std::uint16_t(e), std::uint32_t(c), std::uint32_t(a)};
        }
        if (const std::optional<QString> error = errorOf(object)) {
            report.error = *error;
        } else if (object.value(QStringLiteral("tlv")).isString()) {
            // Strict decoding: one illegal character rejects the whole text, where the lenient
            // form would skip it and pass different bytes to the TLV decoder.
            const auto decoded =
                QByteArray::fromBase64Encoding(object.value(QStringLiteral("tlv")).toString().toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                report.value = MatterTLV::decode(*decoded);
            // Covers both a text that is not base64 and bytes that are not readable TLV.
            if (!report.value)
                report.error = QStringLiteral("Attributwert nicht lesbar.");
        }
        reports.append(report);
    }
    return reports;
}

// Declared early because Run keeps a weak reference to it, while its own methods need Run
// complete. For the same reason receive() and died() are defined after both.
class BridgeController;

} // namespace

// One run of the bridge process and everything that lives as long as it.
struct MatterBridgeFactory::Run : QObject
{
    Options options;
    const MatterStorage* storage = nullptr;
    QList<QByteArray> paa;
    std::unique_ptr<MatterBridge> bridge;
    QHash<QString, QString> secrets; // every secret record, as stored
    bool incomplete = false;         // a listed record could not be read
    QJsonObject cache;
    QTimer* cacheTimer = nullptr;
    // Set once and never cleared: a new start makes a new Run.
    bool stopping = false;
    int restartsLeft = 0;
    // Filled only after a controller was made; until then died() does not schedule a restart.
    std::optional<QJsonObject> controllerParams; // to make the controller again after a restart
    // Weak, so that the run does not keep a controller alive that its user has let go.
    std::weak_ptr<BridgeController> controller;
    QHash<qint64, MatterDevice::Reports> subscriptions;
    // Not reset when the process is restarted, so an identifier from an earlier process never
    // meets a newer handler.
    qint64 nextSubscription = 1;

    // options is declared before restartsLeft and is therefore already filled when the count is
    // read from it.
    explicit Run(Options given) : options(std::move(given)), restartsLeft(options.restarts)
    {
        cacheTimer = new QTimer(this);
        cacheTimer->setSingleShot(true);
        cacheTimer->setInterval(options.cacheDelay);
        connect(cacheTimer, &QTimer::timeout, this, [this] { writeCache(); });
    }

    void loadStorage()
    {
        secrets.clear();
        incomplete = false;
        // No list at all means an empty storage and leaves the run complete; a list that is no
        // JSON array, or that names a missing record, does not.
        if (const std::optional<QByteArray> index = storage->storageData(MatterBridgeFactory::indexKey)) {
            const QJsonDocument document = QJsonDocument::fromJson(*index);
            if (!document.isArray())
                incomplete = true;
            for (const QJsonValue& key : document.array()) {
                const std::optional<QByteArray> value = storage->storageData(key.toString());
                if (!value) {
                    incomplete = true;
                    continue;
                }
                secrets.insert(key.toString(), QString::fromUtf8(*value));
            }
        }
        cache = {};
        if (!options.cacheFile.isEmpty() && QFile::exists(options.cacheFile)) {
            try {
                // Only a cache: one that cannot be read is rebuilt from the devices.
                cache = QJsonDocument::fromJson(AtomicFile::read(options.cacheFile)).object();
            } catch (const std::exception&) {
            }
        }
    }

    // Built from memory rather than from the storage, so a restarted process also gets what its
    // predecessor reported last. Where a key is in both sets, the secret record replaces the
    // cached one.
    QJsonObject storageObject() const
    {
        QJsonObject entries = cache;
        for (auto it = secrets.begin(); it != secrets.end(); ++it)
            entries.insert(it.key(), it.value());
        return entries;
    }

    void launch()
    {
        // On a restart this destroys the dead process object, and its connections go with it.
        bridge = std::make_unique<MatterBridge>(options.bridge);
        // Connected before start(), so that no early message or death goes unheard.
        connect(bridge.get(), &MatterBridge::message, this,
                [this](const QString& name, const QJsonObject& fields) { receive(name, fields); });
        // The queued step is bound to the run: if the run is destroyed before delivery, the step
        // is discarded.
        connect(bridge.get(), &MatterBridge::died, this, [this](const QString& reason) {
            // Not inside the process's own signal: the restart replaces it.
            QMetaObject::invokeMethod(
                this, [this, reason] { died(reason); }, Qt::QueuedConnection);
        });
        bridge->start();
        QJsonArray roots;
        for (const QByteArray& root : paa)
            roots.append(base64(root));
        bridge->call(QStringLiteral("start"),
                     {{QStringLiteral("storage"), storageObject()},
                      {QStringLiteral("paa"), roots},
                      {QStringLiteral("allowTestCertificates"), options.allowTestCertificates}});
    }

    void writeIndex()
    {
        // A QHash has no fixed order; sorting makes the same set of keys give the same bytes.
        QStringList keys = secrets.keys();
        std::sort(keys.begin(), keys.end());
        if (!storage->setStorageData(
                QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact),
                MatterBridgeFactory::indexKey))
            qWarning("Matter: the list of controller records could not be stored");
    }

    void store(const QJsonObject& fields)
    {
        const QString key = fields.value(QStringLiteral("key")).toString();
        // The list shares the storage with the records, so a record under its key would overwrite
        // it.
        if (key.isEmpty() || key == MatterBridgeFactory::indexKey)
            return;
        const QJsonValue value = fields.value(QStringLiteral("value"));
        // A record counts as secret unless it says otherwise: with the flag missing or not a
        // boolean it goes to the storage, not to the cache file.
        if (!fields.value(QStringLiteral("secret")).toBool(true)) {
            if (value.isString())
                cache.insert(key, value);
            else
                cache.remove(key);
            // Starting a running single-shot timer begins its interval anew. With the default of
            // 1000 ms, changes at 0 and 600 ms lead to one write at about 1600 ms.
            if (!options.cacheFile.isEmpty())
                cacheTimer->start();
            return;
        }
        if (value.isString()) {
            // The record first, then the list that names it.
            const QString text = value.toString();
            // On failure the method leaves before touching secrets, so neither memory nor the list
            // names a record that was not stored.
            if (!storage->setStorageData(text.toUtf8(), key)) {
                qWarning("Matter: a controller record could not be stored");
                return;
            }
            // Must be asked before the insert. Only a new key changes the list; a new value under
            // a known key needs no second write.
            const bool listed = secrets.contains(key);
            secrets.insert(key, text);
            if (!listed)
                writeIndex();
        } else if (secrets.remove(key)) {
            // The list first, so that it never names a missing record.
            writeIndex();
            // The condition above has already dropped the key from secrets, so the list just
            // written omits it. If the run ends between the two steps, the leftover record is
            // unlisted and loadStorage() does not read it.
            storage->removeStorageData(key);
        }
    }

    // Runs from the timer and from shutDown(). Stopping the timer first keeps a pending change
    // from causing a second write after the one at shutdown. A failed write is only logged, and
    // the cache stays in memory.
    void writeCache()
    {
        cacheTimer->stop();
        if (options.cacheFile.isEmpty())
            return;
        try {
            QDir().mkpath(QFileInfo(options.cacheFile).absolutePath());
            AtomicFile::write(options.cacheFile, QJsonDocument(cache).toJson(QJsonDocument::Compact));
        } catch (const std::exception& failure) {
            qWarning("Matter: the attribute cache could not be written: %s", failure.what());
        }
    }

    void receive(const QString& name, const QJsonObject& fields);
    void died(const QString& reason);
    void restart();

    // The order matters. The flag goes up before the process is stopped, so its last messages
    // reach no handler or delegate, yet receive() still passes storage records on. The cache is
    // written at the end, when those records are in it.
    void shutDown()
    {
        stopping = true;
        subscriptions.clear();
        if (bridge) {
            bridge->stop();
            // Its last records arrive as it ends. The stopped process object
            // stays with the run: this may run inside one of its events.
            QCoreApplication::sendPostedEvents(bridge.get(), QEvent::MetaCall);
        }
        writeCache();
    }
};

namespace {

// A handle for one node, made without asking the process about it. It may outlive the run: each
// request locks the run anew and reports a failure when it is gone or stopping.
class BridgeDevice : public MatterDevice
{
public:
    BridgeDevice(std::weak_ptr<MatterBridgeFactory::Run> run, std::uint64_t node)
        : m_run(std::move(run)), m_node(node)
    {
    }

    void readAttributes(std::optional<std::uint16_t> endpoint, std::uint32_t cluster, std::uint32_t attribute,
                        Reports completion) override
    {
        const std::shared_ptr<MatterBridgeFactory::Run> run = m_run.lock();
        if (!run || run->stopping || !run->bridge) {
            // Delivered from the event loop, so the completion does not run before
            // readAttributes() has returned.
            later([completion] { completion(std::nullopt, notRunning); });
            return;
        }
        // No endpoint is sent as null. The 32-bit numbers are widened to qint64, because as an int
        // 0xFFF1FC00 would turn into -918528.
        QJsonObject params{{QStringLiteral("node"), decimal(m_node)},
                           {QStringLiteral("endpoint"), endpoint ? QJsonValue(*endpoint) : QJsonValue()},
                           {QStringLiteral("cluster"), qint64(cluster)},
                           {QStringLiteral("attribute"), qint64(attribute)}};
        // The run owns the bridge that holds this callback; a strong reference here could keep the
        // run alive through its own request.
        std::weak_ptr<MatterBridgeFactory::Run> weak = run;
        run->bridge->request(
            QStringLiteral("read"), params,
            [weak, completion](std::optional<QJsonValue> result, std::optional<QString> error) {
                const auto run = weak.lock();
                // After a stop the reply is dropped and the completion is not called.
                if (!run || run->stopping)
                    return;
                if (error)
                    completion(std::nullopt, error);
                else
                    completion(reportsOf(result.value_or(QJsonValue()).toArray()), std::nullopt);
            });
    }

    void subscribeToAttributes(std::uint16_t endpoint, std::uint32_t cluster, SubscribeParams params,
                               Reports handler) override
    {
        const std::shared_ptr<MatterBridgeFactory::Run> run = m_run.lock();
        if (!run || run->stopping || !run->bridge) {
            later([handler] { handler(std::nullopt, notRunning); });
            return;
        }
        const qint64 id = run->nextSubscription++;
        // Registered before the request goes out, so that a report arriving ahead of the reply
        // finds its handler.
        run->subscriptions.insert(id, handler);
        QJsonObject request{{QStringLiteral("subscription"), id},
                            {QStringLiteral("node"), decimal(m_node)},
                            {QStringLiteral("endpoint"), int(endpoint)},
                            {QStringLiteral("cluster"), qint64(cluster)},
                            {QStringLiteral("min"), qint64(params.minInterval.count())},
                            {QStringLiteral("max"), qint64(params.maxInterval.count())},
                            {QStringLiteral("replace"), params.replaceExistingSubscriptions},
                            {QStringLiteral("resubscribe"), params.resubscribeAutomatically}};
        std::weak_ptr<MatterBridgeFactory::Run> weak = run;
        run->bridge->request(QStringLiteral("subscribe"), request,
                             [weak, id](std::optional<QJsonValue>, std::optional<QString> error) {
                                 const auto run = weak.lock();
                                 // A success needs no action: the data comes as "report" messages
                                 // through Run::receive().
                                 if (!run || run->stopping || !error)
                                     return;
                                 // Refused: the handler hears it once and no more.
                                 if (const MatterDevice::Reports handler = run->subscriptions.take(id))
                                     handler(std::nullopt, error);
                             });
    }

private:
    // A zero timer runs the step on the next pass of the thread's event loop. It is not tied to
    // the device, so steps may capture only what they own.
    static void later(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

    std::weak_ptr<MatterBridgeFactory::Run> m_run;
    std::uint64_t m_node;
};

// Tracks at most one pending session and one pending commissioning, each by node. An event is
// passed to the delegate only if it matches, and it clears the entry, so a repeated event is
// ignored.
class BridgeController : public MatterDeviceController
{
public:
    explicit BridgeController(std::weak_ptr<MatterBridgeFactory::Run> run) : m_run(std::move(run)) {}

    // The delegate is not owned: it must outlive its use here or be replaced by null, which
    // silences the events.
    void setDelegate(MatterControllerDelegate* delegate) override { m_delegate = delegate; }

    void setupCommissioningSession(const MatterSetupPayload& payload, std::uint64_t nodeID) override
    {
        // Discriminators are held as twelve bits with a short one in the top four. A short 0xA00
        // is sent as 10, a full 0xA00 as 2560.
        call(QStringLiteral("openSession"),
             {{QStringLiteral("node"), decimal(nodeID)},
              {QStringLiteral("code"), payload.code},
              {QStringLiteral("passcode"), qint64(payload.passcode)},
              // A manual code's four bits on their own.
              {QStringLiteral("discriminator"),
               int(payload.shortDiscriminator ? payload.discriminator >> 8 : payload.discriminator)},
              {QStringLiteral("shortDiscriminator"), payload.shortDiscriminator}});
        // Reached only when the call did not throw, so a refused request leaves no session
        // pending.
        m_session = nodeID;
    }

    void commissionNode(std::uint64_t nodeID) override
    {
        call(QStringLiteral("commission"), {{QStringLiteral("node"), decimal(nodeID)}});
        m_commissioning = nodeID;
    }

    void cancelCommissioning(std::uint64_t nodeID) override
    {
        // Forgotten before the request, so that a late event for this node stays silent even if
        // the call throws.
        if (m_session == nodeID)
            m_session.reset();
        if (m_commissioning == nodeID)
            m_commissioning.reset();
        call(QStringLiteral("cancelCommissioning"), {{QStringLiteral("node"), decimal(nodeID)}});
    }

    std::shared_ptr<MatterDevice> device(std::uint64_t nodeID) override
    {
        return std::make_shared<BridgeDevice>(m_run, nodeID);
    }

    // The events of the commissioning, for the node under way only.
    void sessionEvent(std::uint64_t node, std::optional<QString> error)
    {
        if (m_session != node)
            return;
        // Cleared before the delegate runs, because the delegate may start another session from
        // inside the callback.
        m_session.reset();
        if (m_delegate)
            m_delegate->commissioningSessionEstablishmentDone(this, error);
    }

    void commissionedEvent(std::uint64_t node, std::optional<QString> error)
    {
        if (m_commissioning != node)
            return;
        m_commissioning.reset();
        // The delegate gets either the error or the node, not both.
        if (m_delegate)
            m_delegate->commissioningComplete(this, error, error ? std::nullopt : std::optional(node));
    }

    // The process died under a commissioning: its end is a failure.
    void lost(const QString& reason)
    {
        // A pending session is reported alone, even if a commissioning is noted too. The node is
        // passed by value, so the reset inside the event does not disturb it.
        if (m_session)
            sessionEvent(*m_session, reason);
        else if (m_commissioning)
            commissionedEvent(*m_commissioning, reason);
    }

private:
    // Waits for the reply for up to 30 seconds. The local reference keeps the run and its bridge
    // alive meanwhile, even if the factory lets go of them.
    QJsonValue call(const QString& method, const QJsonObject& params)
    {
        const auto run = m_run.lock();
        if (!run || run->stopping || !run->bridge)
            throw AppError(notRunning);
        return run->bridge->call(method, params, std::chrono::seconds(30));
    }

    std::weak_ptr<MatterBridgeFactory::Run> m_run;
    MatterControllerDelegate* m_delegate = nullptr;
    std::optional<std::uint64_t> m_session;
    std::optional<std::uint64_t> m_commissioning;
};

} // namespace

void MatterBridgeFactory::Run::receive(const QString& name, const QJsonObject& fields)
{
    // Handled ahead of the stopping check, because the process delivers its last records while it
    // is being stopped.
    if (name == QLatin1String("storage")) {
        store(fields);
        return;
    }
    if (stopping)
        return;
    if (name == QLatin1String("report")) {
        // A missing number becomes -1, which matches nothing, as identifiers start at 1.
        const qint64 id = qint64(fields.value(QStringLiteral("subscription")).toDouble(-1));
        const auto found = subscriptions.constFind(id);
        if (found == subscriptions.constEnd())
            return;
        // A copy, since the handler may subscribe or stop the factory and so change the table
        // while it runs.
        const MatterDevice::Reports handler = found.value();
        if (const std::optional<QString> error = errorOf(fields))
            handler(std::nullopt, error);
        else
            handler(reportsOf(fields.value(QStringLiteral("reports")).toArray()), std::nullopt);
        return;
    }
    const std::optional<std::uint64_t> node = identifier(fields.value(QStringLiteral("node")));
    // Holds the controller for the length of the delegate's callback, even if its user releases it
    // there.
    const std::shared_ptr<BridgeController> current = controller.lock();
    if (!node || !current)
        return;
    if (name == QLatin1String("session"))
        current->sessionEvent(*node, errorOf(fields));
    else if (name == QLatin1String("commissioned"))
        current->commissionedEvent(*node, errorOf(fields));
}

void MatterBridgeFactory::Run::died(const QString& reason)
{
    if (stopping)
        return;
    qWarning("Matter: %s", qPrintable(reason));
    // The table is emptied before any handler runs. One that subscribes again at once enters the
    // new table and is not called by this loop.
    const auto handlers = std::exchange(subscriptions, {});
    for (const MatterDevice::Reports& handler : handlers)
        handler(std::nullopt, reason);
    if (const std::shared_ptr<BridgeController> current = controller.lock())
        current->lost(reason);
    // Checked again because a handler or the delegate may have stopped the factory just now. The
    // count is not refilled: with the default of 3, a fourth death leaves the run without a
    // process.
    if (stopping || restartsLeft <= 0 || !controllerParams)
        return;
    --restartsLeft;
    QTimer::singleShot(1000, this, [this] { restart(); });
}

// Replaces the process under the same Run, so existing controllers and devices work on through the
// new bridge. Subscriptions are not renewed here.
void MatterBridgeFactory::Run::restart()
{
    if (stopping)
        return;
    try {
        launch();
        QJsonObject params = *controllerParams;
        // The fabric was set up by the earlier process, and launch() has just handed over its
        // records.
        params.insert(QStringLiteral("newFabric"), false);
        bridge->call(QStringLiteral("createController"), params, std::chrono::seconds(60));
    } catch (const std::exception& failure) {
        qWarning("Matter: the backend could not be started again: %s", failure.what());
    }
}

MatterBridgeFactory::MatterBridgeFactory(Options options) : m_options(std::move(options)) {}

MatterBridgeFactory::~MatterBridgeFactory()
{
    stop();
}

void MatterBridgeFactory::start(const MatterStorage* storage, const QList<QByteArray>& paaCertificates)
{
    // A running run is retired here and released on the next line, so unlike stop(), this must not
    // be called from inside one of that run's callbacks.
    stop();
    m_retired.reset();
    auto run = std::make_shared<Run>(m_options);
    run->storage = storage;
    run->paa = paaCertificates;
    run->loadStorage();
    run->launch();
    // Assigned last: if launch() throws, the factory stays stopped.
    m_run = run;
}

void MatterBridgeFactory::stop()
{
    if (!m_run)
        return;
    m_run->shutDown();
    // The retired run can still be locked through weak references, which is why devices and
    // controllers test stopping as well as the lock.
    m_retired = std::exchange(m_run, {});
}

// An empty list means that the storage holds no fabric, nothing means that this is not known. One
// missing record or unreadable identifier therefore voids the whole answer, as a shortened list
// would look complete.
std::optional<QList<std::uint64_t>> MatterBridgeFactory::knownFabrics()
{
    if (!m_run || !m_run->bridge || m_run->incomplete)
        return std::nullopt;
    try {
        QList<std::uint64_t> fabrics;
        for (const QJsonValue& fabric : m_run->bridge->call(QStringLiteral("knownFabrics"), {}).toArray()) {
            const std::optional<std::uint64_t> id = identifier(fabric);
            if (!id)
                return std::nullopt;
            fabrics.append(*id);
        }
        return fabrics;
    } catch (const std::exception& failure) {
        qWarning("Matter: stored fabrics not readable: %s", failure.what());
        return std::nullopt;
    }
}

std::shared_ptr<MatterDeviceController>
MatterBridgeFactory::createControllerOnExistingFabric(const StartupParams& params)
{
    return create(params, false);
}

std::shared_ptr<MatterDeviceController>
MatterBridgeFactory::createControllerOnNewFabric(const StartupParams& params)
{
    return create(params, true);
}

std::shared_ptr<MatterDeviceController> MatterBridgeFactory::create(const StartupParams& params,
                                                                    bool newFabric)
{
    if (!m_run || !m_run->bridge)
        throw AppError(notRunning);
    if (!params.nocSigner)
        throw AppError(QStringLiteral("Matter-Schlüssel ungültig."));
    // Kept without the newFabric flag, since restart() sends the same fields again with its own
    // value.
    const QJsonObject request{{QStringLiteral("fabric"), decimal(params.fabricID)},
                              {QStringLiteral("ipk"), base64(params.ipk)},
                              {QStringLiteral("vendor"), int(params.vendorID)},
                              {QStringLiteral("rootKey"), base64(params.nocSigner->privateKey())},
                              {QStringLiteral("rootPublicKey"), base64(params.nocSigner->publicKey())}};
    QJsonObject call = request;
    call.insert(QStringLiteral("newFabric"), newFabric);
    // Starting the node announces it on the network, which may take a while.
    m_run->bridge->call(QStringLiteral("createController"), call, std::chrono::seconds(60));
    // Set after the call, which throws on failure, so a refused controller is not made again after
    // a death.
    m_run->controllerParams = request;
    auto controller = std::make_shared<BridgeController>(m_run);
    // Commissioning events go to the controller made last; an earlier one receives none from here
    // on.
    m_run->controller = controller;
    return controller;
}

// Pure parsing, which works without a running process.
std::optional<MatterSetupPayload> MatterBridgeFactory::setupPayload(const QString& code)
{
    return MatterSetupCode::parse(code);
}
