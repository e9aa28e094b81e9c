#include "TuyaStore.h"

#include "TuyaRules.h"
#include "core/ConnectionSecrets.h"
#include "core/KeychainError.h"
#include "platform/AppError.h"
#include "platform/ObservedSettings.h"
#include "sources/tapo/TapoError.h"

#include <QPointer>
#include <algorithm>

namespace {

const QString initialMessage = QStringLiteral("Zentraleuropa · nur lesender Zugriff. Live-Messwerte und "
                                              "Cloud-Statistik benötigen getrennte API-Freigaben.");

QCoro::Task<std::optional<TuyaCredentials>> readCredentials()
{
    std::optional<QByteArray> data;
    try {
        data = co_await ConnectionSecrets::loadData(TuyaStore::secretService, TuyaStore::secretAccount);
    } catch (const KeychainError& error) {
        throw TapoError(QStringLiteral("Tuya-Schlüsselbund nicht lesbar (%1).").arg(error.code()));
    }
    if (!data)
        co_return std::nullopt;
    co_return ConnectionSecrets::Coding<TuyaCredentials>::fromJson(ConnectionSecrets::decode(*data));
}

qsizetype indexOf(const QList<TuyaMeter>& devices, const QString& id)
{
    const auto found = std::find_if(devices.cbegin(), devices.cend(),
                                    [&id](const TuyaMeter& meter) { return meter.id == id; });
    return found == devices.cend() ? -1 : found - devices.cbegin();
}

} // namespace

TuyaStore::TuyaStore(const QString& root, TuyaCloud::Options cloud, QObject* parent)
    : QObject(parent), m_deviceID(ObservedSettings::shared().value(deviceIDKey, QString()).toString()),
      m_automatic(ObservedSettings::shared().flag(automaticKey, false)), m_message(initialMessage),
      m_cloud(std::move(cloud)), m_archive(root)
{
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

QCoro::Task<> TuyaStore::load()
{
    return m_load.run([this] { return loadOnce(); });
}

QCoro::Task<> TuyaStore::loadOnce()
{
    QPointer<TuyaStore> self(this);

    std::optional<QString> failure;
    try {
        const QList<TuyaMeter> meters = co_await m_archive.load();
        if (!self)
            co_return;
        setDevices(meters);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        m_loadFailed = true;
        emit loadFailedChanged();
        setError(failure);
    }

    std::optional<TuyaCredentials> stored;
    failure.reset();
    try {
        stored = co_await readCredentials();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (stored) {
        setClientID(stored->clientID);
        setSecret(stored->secret);
    }
    if (failure)
        setError(failure);

    failure.reset();
    try {
        const QList<TuyaStatistics> records = co_await m_archive.loadStatistics();
        if (!self)
            co_return;
        setStatistics(records);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        m_statisticsLoadFailed = true;
        emit statisticsLoadFailedChanged();
        setStatisticsError(failure);
    }
    setReady(true);
}

void TuyaStore::saveAccount()
{
    if (!hasAccount() || m_busy)
        return;
    setBusy(true);
    QCoro::connect(storeAccount(credentials()), this, [] {});
}

QCoro::Task<> TuyaStore::storeAccount(TuyaCredentials typed)
{
    QPointer<TuyaStore> self(this);
    std::optional<QString> failure;
    try {
        co_await ConnectionSecrets::saveData(ConnectionSecrets::encode(typed.toJson()), secretService,
                                             secretAccount);
    } catch (const KeychainError& error) {
        failure = QStringLiteral("Tuya-Schlüsselbund nicht gespeichert (%1).").arg(error.code());
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
    } else {
        setError(std::nullopt);
        setMessage(QStringLiteral("Tuya-API-Zugang im Schlüsselbund gespeichert."));
    }
    setBusy(false);
}

QCoro::Task<> TuyaStore::fetchStatistics(int year, std::optional<int> month)
{
    if (!m_ready || m_busy || !hasAccount() || m_statisticsLoadFailed)
        co_return;
    setBusy(true);
    setStatisticsError(std::nullopt);
    QPointer<TuyaStore> self(this);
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
        setBusy(false);
        co_return;
    }

    QList<TuyaStatistics> updated;
    for (const TuyaStatistics& kept : m_statistics) {
        if (kept.id() != record->id())
            updated.append(kept);
    }
    updated.append(*record);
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
    setBusy(false);
}

QCoro::Task<> TuyaStore::refresh(std::optional<QString> addID)
{
    if (!m_ready || m_loadFailed || m_busy || !hasAccount())
        co_return;
    setBusy(true);
    setError(std::nullopt);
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
        QList<TuyaMeter> devices = m_devices;
        const qsizetype known = indexOf(devices, id);
        if (reading) {
            if (known >= 0)
                devices[known] = *reading;
            else
                devices.append(*reading);
            readings.append(*reading);
        } else {
            setError(failure);
            if (known >= 0)
                devices[known].status = failedStatus;
        }
        setDevices(devices);
    }

    std::optional<QString> saveFailure;
    try {
        co_await m_archive.save(m_devices, readings);
    } catch (const std::exception& error) {
        saveFailure = errorText(error);
    }
    if (!self)
        co_return;
    if (saveFailure)
        setError(QStringLiteral("Lokale Speicherung: ") + *saveFailure);
    setMessage(QStringLiteral("%1 von %2 Messsteckdosen abgerufen.").arg(readings.size()).arg(ids.size()));
    setBusy(false);
}

CollectorImport::TuyaConnections TuyaStore::collectorConnections() const
{
    CollectorImport::TuyaConnections connections{m_clientID, m_secret, {}};
    for (const TuyaMeter& meter : m_devices)
        connections.devices.append(meter.id);
    return connections;
}

void TuyaStore::setClientID(const QString& clientID)
{
    if (m_clientID == clientID)
        return;
    m_clientID = clientID;
    emit clientIDChanged();
}

void TuyaStore::setSecret(const QString& secret)
{
    if (m_secret == secret)
        return;
    m_secret = secret;
    emit secretChanged();
}

void TuyaStore::setDeviceID(const QString& deviceID)
{
    if (m_deviceID == deviceID)
        return;
    m_deviceID = deviceID;
    emit deviceIDChanged();
}

void TuyaStore::setAutomatic(bool automatic)
{
    // Written on every assignment, so the file says what the switch shows.
    ObservedSettings::shared().setValue(automaticKey, automatic);
    if (m_automatic == automatic)
        return;
    m_automatic = automatic;
    emit automaticChanged();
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

void TuyaStore::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void TuyaStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void TuyaStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void TuyaStore::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}
