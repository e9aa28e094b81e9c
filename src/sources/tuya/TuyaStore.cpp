/*
 * Keeps the account, the sockets and the statistics in memory and moves them between the archive,
 * the keychain and the cloud with coroutines. loadOnce fills the state and then raises ready,
 * without which refresh and fetchStatistics return at once. Those two and saveAccount share the
 * busy flag, so one runs at a time. After a co_await each coroutine tests a QPointer before it
 * touches a member again. Failures end as texts in m_status or m_statisticsError, and the setters
 * emit the signals that views redraw on.
 */
#include "TuyaStore.h"

#include "TuyaRules.h"
#include "platform/AppError.h"
#include "platform/ObservedSettings.h"
#include "sources/tapo/PlugKeychain.h"

#include <QPointer>
#include <algorithm>

namespace {

const QString initialMessage = QStringLiteral("Zentraleuropa · nur lesender Zugriff. Live-Messwerte und "
                                              "Cloud-Statistik benötigen getrennte API-Freigaben.");

// Position of the first socket with this id, or -1 when there is none; refresh replaces or appends
// by the sign.
qsizetype indexOf(const QList<TuyaMeter>& devices, const QString& id)
{
    const auto found = std::find_if(devices.cbegin(), devices.cend(),
                                    [&id](const TuyaMeter& meter) { return meter.id == id; });
    return found == devices.cend() ? -1 : found - devices.cbegin();
}

} // namespace

TuyaStore::TuyaStore(const QString& root, TuyaCloud::Options cloud, QObject* parent)
    : QObject(parent), m_deviceID(ObservedSettings::shared().value(deviceIDKey, QString()).toString()),
      m_status(initialMessage), m_automatic(automaticKey), m_cloud(std::move(cloud)), m_archive(root)
{
    m_status.forward(this, &TuyaStore::readyChanged, &TuyaStore::busyChanged, &TuyaStore::messageChanged,
                     &TuyaStore::errorChanged);
    connect(&m_automatic, &SettingSwitch::changed, this, &TuyaStore::automaticChanged);
}

TuyaStore::~TuyaStore() = default;

bool TuyaStore::hasAccount() const
{
    return TuyaRules::validID(m_clientID) && !m_secret.isEmpty();
}

TuyaCredentials TuyaStore::credentials() const
{
    return TuyaCredentials{m_clientID, m_secret};
}

QCoro::Task<> TuyaStore::loadOnce()
{
    // The store can be destroyed while a read is pending. The coroutine then resumes without a
    // valid this, so the pointer is tested before a member is used.
    QPointer<TuyaStore> self(this);

    const Attempt<QList<TuyaMeter>> meters = co_await attempt(m_archive.load());
    if (!self)
        co_return;
    // A failed read leaves m_devices empty. m_loadFailed then keeps refresh from running, as its
    // save would write that empty list over the file. The load itself goes on.
    if (meters.failure) {
        m_loadFailed = true;
        emit loadFailedChanged();
        m_status.setError(meters.failure);
    } else {
        setDevices(*meters.value);
    }

    const Attempt<TuyaCredentials> stored = co_await PlugKeychain::read<TuyaCredentials>(
        secretService, secretAccount, QStringLiteral("Tuya-Schlüsselbund nicht lesbar (%1)."));
    if (!self)
        co_return;
    // Value and failure are tested apart: a read that brings neither leaves the fields as they
    // are.
    if (stored.value) {
        setClientID(stored.value->clientID);
        setSecret(stored.value->secret);
    }
    if (stored.failure)
        m_status.setError(stored.failure);

    const Attempt<QList<TuyaStatistics>> records = co_await attempt(m_archive.loadStatistics());
    if (!self)
        co_return;
    if (records.failure) {
        m_statisticsLoadFailed = true;
        emit statisticsLoadFailedChanged();
        setStatisticsError(records.failure);
    } else {
        setStatistics(*records.value);
    }
    m_status.setReady(true);
}

void TuyaStore::saveAccount()
{
    if (!hasAccount() || m_status.busy())
        return;
    // Raised before the task starts, so a second save, a refresh or a fetch is turned away at its
    // guard meanwhile.
    m_status.setBusy(true);
    QCoro::connect(PlugKeychain::store(m_status, credentials().toJson(), secretService, secretAccount,
                                       QStringLiteral("Tuya-Schlüsselbund nicht gespeichert (%1)."),
                                       QStringLiteral("Tuya-API-Zugang im Schlüsselbund gespeichert.")),
                   this, [] {});
}

QCoro::Task<> TuyaStore::fetchStatistics(int year, std::optional<int> month)
{
    if (!m_status.ready() || m_status.busy() || !hasAccount() || m_statisticsLoadFailed)
        co_return;
    m_status.setBusy(true);
    setStatisticsError(std::nullopt);
    QPointer<TuyaStore> self(this);
    // Copies, because the setters do not look at busy: the fields can change during the await, and
    // the request must keep the values it began with.
    const QString id = m_deviceID;
    const TuyaCredentials account = credentials();

    std::optional<TuyaStatistics> record;
    std::optional<QString> failure;
    try {
        record = co_await m_cloud.statistics(id, year, month, account);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setStatisticsError(failure);
        m_status.setBusy(false);
        co_return;
    }

    // The new record goes to the end in place of one with the same id: from A, B, C a fetch of B
    // gives A, C, B.
    QList<TuyaStatistics> updated;
    for (const TuyaStatistics& kept : m_statistics) {
        if (kept.id() != record->id())
            updated.append(kept);
    }
    updated.append(*record);
    // Saved before it is shown: if the write fails, m_statistics keeps the old list and the new
    // record is dropped.
    try {
        co_await m_archive.saveStatistics(updated);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure)
        setStatisticsError(failure);
    else
        setStatistics(updated);
    m_status.setBusy(false);
}

QCoro::Task<> TuyaStore::refresh(std::optional<QString> addID)
{
    if (!m_status.ready() || m_loadFailed || m_status.busy() || !hasAccount())
        co_return;
    m_status.setBusy(true);
    m_status.setError(std::nullopt);
    QPointer<TuyaStore> self(this);

    QStringList ids;
    if (addID) {
        ids.append(*addID);
    } else {
        for (const TuyaMeter& meter : m_devices)
            ids.append(meter.id);
    }
    const TuyaCredentials account = credentials();
    QList<TuyaMeter> readings;

    // One after another: the cloud counts every call against the project.
    for (const QString& id : ids) {
        std::optional<TuyaMeter> reading;
        std::optional<QString> failure;
        try {
            reading = co_await m_cloud.read(id, account);
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (!self)
            co_return;
        // Copied and searched anew for each id, after the await, and published at the end of the
        // round, so finished sockets show while later ones are still pending.
        QList<TuyaMeter> devices = m_devices;
        const qsizetype known = indexOf(devices, id);
        if (reading) {
            if (known >= 0)
                devices[known] = *reading;
            else
                devices.append(*reading);
            readings.append(*reading);
        } else {
            // A known socket keeps its last values and only its status changes; an unknown id that
            // fails is not added.
            m_status.setError(failure);
            if (known >= 0)
                devices[known].status = failedStatus;
        }
        setDevices(devices);
    }

    // Runs even when no read succeeded, so the failed status reaches the archive with the list;
    // readings holds only the successful ones.
    const std::optional<QString> saveFailure = co_await failureOf(m_archive.save(m_devices, readings));
    if (!self)
        co_return;
    if (saveFailure)
        m_status.setError(QStringLiteral("Lokale Speicherung: ") + *saveFailure);
    // With three sockets and one failure this reads "2 von 3 Messsteckdosen abgerufen."
    m_status.setMessage(
        QStringLiteral("%1 von %2 Messsteckdosen abgerufen.").arg(readings.size()).arg(ids.size()));
    m_status.setBusy(false);
}

CollectorImport::TuyaConnections TuyaStore::collectorConnections() const
{
    CollectorImport::TuyaConnections connections{m_clientID, m_secret, {}};
    for (const TuyaMeter& meter : m_devices)
        connections.devices.append(meter.id);
    return connections;
}

void TuyaStore::setAutomatic(bool automatic)
{
    m_automatic.set(automatic);
}

void TuyaStore::setStatisticsError(const std::optional<QString>& error)
{
    if (m_statisticsError == error)
        return;
    m_statisticsError = error;
    emit statisticsErrorChanged();
}

// Lists always notify, as their pages redraw on every assignment.
void TuyaStore::setDevices(const QList<TuyaMeter>& devices)
{
    m_devices = devices;
    emit devicesChanged();
}

void TuyaStore::setStatistics(const QList<TuyaStatistics>& statistics)
{
    m_statistics = statistics;
    emit statisticsChanged();
}
