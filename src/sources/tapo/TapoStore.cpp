#include "TapoStore.h"

#include "TapoError.h"
#include "TapoMeterDiscovery.h"
#include "TapoMeterRules.h"
#include "core/ConnectionSecrets.h"
#include "core/Dates.h"
#include "core/KeychainError.h"
#include "platform/AppError.h"
#include "platform/ObservedSettings.h"

#include <QCollator>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace {

const QString initialMessage = QStringLiteral("Nur bestätigte Tapo-Energiemessgeräte werden angezeigt.");
const QString otherDevice =
    QStringLiteral("IP gehört inzwischen zu einem anderen Gerät; Suche erneut starten.");

QCoro::Task<std::optional<TapoAccount>> readAccount()
{
    std::optional<QByteArray> data;
    try {
        data = co_await ConnectionSecrets::loadData(TapoStore::secretService, TapoStore::secretAccount);
    } catch (const KeychainError& error) {
        throw TapoError(QStringLiteral("Tapo-Schlüsselbund nicht lesbar (%1).").arg(error.code()));
    }
    if (!data)
        co_return std::nullopt;
    co_return ConnectionSecrets::Coding<TapoAccount>::fromJson(ConnectionSecrets::decode(*data));
}

// The file-browser order: case ignored, runs of digits by their value.
void sortByName(QList<TapoMeter>& meters)
{
    QCollator collator(Dates::locale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(meters.begin(), meters.end(), [&collator](const TapoMeter& a, const TapoMeter& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

} // namespace

TapoStore::TapoStore(const QString& root, QObject* parent)
    : QObject(parent), m_automatic(ObservedSettings::shared().flag(automaticKey, false)),
      m_message(initialMessage),
      m_discovery([](CancelToken cancel) { return TapoMeterDiscovery::scan(std::move(cancel)); }),
      m_archive(root)
{
}

TapoStore::~TapoStore()
{
    cancel();
}

bool TapoStore::hasAccount() const
{
    return !m_username.trimmed().isEmpty() && !m_password.isEmpty();
}

TapoAccount TapoStore::account() const
{
    return TapoAccount{m_username.trimmed(), m_password};
}

QCoro::Task<> TapoStore::load()
{
    return m_load.run([this] { return loadOnce(); });
}

QCoro::Task<> TapoStore::loadOnce()
{
    QPointer<TapoStore> self(this);
    try {
        const QList<TapoMeter> meters = co_await m_archive.load();
        if (!self)
            co_return;
        setDevices(meters);
    } catch (const std::exception& failure) {
        if (!self)
            co_return;
        m_loadFailed = true;
        setError(QStringLiteral("Tapo-Daten konnten nicht geladen werden: ") + errorText(failure));
    }

    std::optional<TapoAccount> stored;
    std::optional<QString> unreadable;
    try {
        stored = co_await readAccount();
    } catch (const std::exception& failure) {
        unreadable = errorText(failure);
    }
    if (!self)
        co_return;
    if (stored) {
        setUsername(stored->username);
        setPassword(stored->password);
    }
    if (unreadable)
        setError(QStringLiteral("Gespeicherter Zugang nicht lesbar. Du kannst ihn für diese Sitzung neu "
                                "eingeben: ") +
                 *unreadable);
    setReady(true);
}

void TapoStore::saveAccount()
{
    if (m_busy)
        return;
    const TapoAccount typed = account();
    setBusy(true);
    QCoro::connect(storeAccount(typed), this, [] {});
}

QCoro::Task<> TapoStore::storeAccount(TapoAccount account)
{
    QPointer<TapoStore> self(this);
    std::optional<QString> failure;
    try {
        co_await ConnectionSecrets::saveData(ConnectionSecrets::encode(account.toJson()), secretService,
                                             secretAccount);
    } catch (const KeychainError& error) {
        failure = QStringLiteral("Zugangsdaten nicht gespeichert (%1).").arg(error.code());
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
    } else {
        setMessage(QStringLiteral("Zugangsdaten separat für Enlumo im Schlüsselbund gespeichert."));
        setError(std::nullopt);
    }
    setBusy(false);
}

void TapoStore::scan(std::optional<QString> host)
{
    if (!m_ready || m_loadFailed || m_busy || !hasAccount())
        return;
    setBusy(true);
    setScanning(true);
    setError(std::nullopt);
    const CancelToken cancel;
    m_operation = cancel;
    QCoro::connect(runScan(std::move(host), account(), cancel), this, [] {});
}

void TapoStore::cancel()
{
    if (m_operation)
        m_operation->cancel();
}

QList<TapoMeter> TapoStore::merged(const QList<TapoMeter>& confirmed) const
{
    QList<TapoMeter> devices = m_devices;
    for (const TapoMeter& meter : confirmed) {
        const auto known = std::find_if(devices.begin(), devices.end(),
                                        [&meter](const TapoMeter& listed) { return listed.id == meter.id; });
        if (known != devices.end())
            *known = meter;
        else
            devices.append(meter);
    }
    sortByName(devices);
    return devices;
}

QCoro::Task<> TapoStore::runScan(std::optional<QString> host, TapoAccount account, CancelToken cancel)
{
    QPointer<TapoStore> self(this);
    // Whatever way the search ends.
    const auto finish = [self] {
        if (!self)
            return;
        self->m_operation.reset();
        self->setBusy(false);
        self->setScanning(false);
    };

    setMessage(host ? QStringLiteral("Prüfe Messfunktion …") : QStringLiteral("Suche im lokalen Netz …"));
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        QStringList candidates;
        if (host) {
            candidates.append(*host);
        } else {
            candidates = co_await m_discovery(cancel);
            if (!self)
                co_return;
        }
        QList<TapoMeter> confirmed;
        int rejected = 0;
        for (qsizetype index = 0; index < candidates.size(); ++index) {
            cancel.check();
            const QString& candidate = candidates[index];
            setMessage(QStringLiteral("Prüfe Messfunktion %1/%2 · %3")
                           .arg(index + 1)
                           .arg(candidates.size())
                           .arg(candidate));
            std::optional<TapoMeter> meter;
            std::exception_ptr refused;
            try {
                meter = co_await TapoMeterRules::read(candidate, account, cancel);
            } catch (...) {
                refused = std::current_exception();
            }
            if (!self)
                co_return;
            cancel.check();
            if (meter) {
                confirmed.append(*meter);
            } else if (host) {
                std::rethrow_exception(refused);
            } else {
                ++rejected;
            }
        }
        cancel.check();

        // From here on the search runs to its end.
        setDevices(merged(confirmed));
        co_await m_archive.save(m_devices, confirmed);
        if (!self)
            co_return;
        setMessage(
            candidates.isEmpty()
                ? QStringLiteral("Keine passenden UDP-Antworten. Geräte-IP manuell prüfen; manche "
                                 "Firmware antwortet nicht auf Broadcast.")
                : QStringLiteral("%1 Messgeräte bestätigt; %2 Kandidaten ohne bestätigte Messwerte oder "
                                 "mit Anmelde-/Verbindungsfehler.")
                      .arg(confirmed.size())
                      .arg(rejected));
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (cancelled)
        setMessage(QStringLiteral("Suche abgebrochen; vorhandene Geräte bleiben erhalten."));
    else if (failure)
        setError(failure);
    finish();
}

QCoro::Task<> TapoStore::refresh()
{
    if (!m_ready || m_loadFailed || m_busy || !hasAccount() || m_devices.isEmpty())
        co_return;
    setBusy(true);
    QPointer<TapoStore> self(this);
    const TapoAccount typed = account();
    const QList<TapoMeter> known = m_devices;

    // All at once; each result is taken over as soon as its read ends.
    auto updated = std::make_shared<QList<TapoMeter>>();
    std::vector<QCoro::Task<>> reads;
    for (const TapoMeter& meter : known)
        reads.push_back(readOne(meter, typed, updated));
    for (auto& read : reads)
        co_await read;
    if (!self)
        co_return;

    std::optional<QString> failure;
    try {
        co_await m_archive.save(m_devices, *updated);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure)
        setError(QStringLiteral("Lokale Speicherung fehlgeschlagen: ") + *failure);
    else
        setMessage(
            QStringLiteral("%1 von %2 Messgeräten aktualisiert.").arg(updated->size()).arg(m_devices.size()));
    setBusy(false);
}

QCoro::Task<> TapoStore::readOne(TapoMeter known, TapoAccount account,
                                 std::shared_ptr<QList<TapoMeter>> updated)
{
    QPointer<TapoStore> self(this);
    std::optional<TapoMeter> meter;
    QString failure;
    try {
        meter = co_await TapoMeterRules::read(known.host, account);
        if (meter->id != known.id) {
            meter.reset();
            failure = otherDevice;
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    QList<TapoMeter> devices = m_devices;
    const auto entry = std::find_if(devices.begin(), devices.end(),
                                    [&known](const TapoMeter& listed) { return listed.id == known.id; });
    if (entry == devices.end())
        co_return;
    if (meter) {
        *entry = *meter;
        updated->append(*meter);
    } else {
        entry->status = failure.isEmpty() ? QStringLiteral("Offline") : failure;
    }
    setDevices(devices);
}

CollectorImport::TapoConnections TapoStore::collectorConnections() const
{
    CollectorImport::TapoConnections connections;
    if (hasAccount())
        connections.account = CollectorImport::Login{m_username, m_password};
    for (const TapoMeter& meter : m_devices)
        connections.meters.append(CollectorImport::Device{meter.host, meter.name, true});
    return connections;
}

void TapoStore::setUsername(const QString& username)
{
    if (m_username == username)
        return;
    m_username = username;
    emit usernameChanged();
}

void TapoStore::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
}

void TapoStore::setAutomatic(bool automatic)
{
    // Written on every assignment, so the file says what the switch shows.
    ObservedSettings::shared().setValue(automaticKey, automatic);
    if (m_automatic == automatic)
        return;
    m_automatic = automatic;
    emit automaticChanged();
}

void TapoStore::setDevices(const QList<TapoMeter>& devices)
{
    if (m_devices == devices)
        return;
    m_devices = devices;
    emit devicesChanged();
}

void TapoStore::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void TapoStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void TapoStore::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

void TapoStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void TapoStore::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}
