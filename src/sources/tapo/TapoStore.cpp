/*
 * Holds the meters and the account in memory and runs the load, the search and the refresh that
 * change them. Search and refresh shut each other out through the busy flag and wait for a
 * finished load. Their results go into `m_devices` first and to the archive after that. The store
 * can be destroyed while a coroutine waits, so each one keeps a QPointer to it and tests that
 * before touching a member again.
 */
#include "TapoStore.h"

#include "PlugKeychain.h"
#include "TapoMeterDiscovery.h"
#include "TapoMeterRules.h"
#include "core/Dates.h"
#include "platform/AppError.h"

#include <QCollator>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace {

const QString initialMessage = QStringLiteral("Nur bestätigte Tapo-Energiemessgeräte werden angezeigt.");
const QString otherDevice =
    QStringLiteral("IP gehört inzwischen zu einem anderen Gerät; Suche erneut starten.");

// The file-browser order: case ignored, runs of digits by their value.
void sortByName(QList<TapoMeter>& meters)
{
    // In numeric mode "Dose 2" comes before "Dose 10".
    QCollator collator(Dates::locale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so meters with equal names keep their order from one search to the next.
    std::stable_sort(meters.begin(), meters.end(), [&collator](const TapoMeter& a, const TapoMeter& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

} // namespace

TapoStore::TapoStore(const QString& root, QObject* parent)
    : QObject(parent), m_status(initialMessage), m_automatic(automaticKey),
      m_discovery([](CancelToken cancel) { return TapoMeterDiscovery::scan(std::move(cancel)); }),
      m_archive(root)
{
    m_status.forward(this, &TapoStore::readyChanged, &TapoStore::busyChanged, &TapoStore::messageChanged,
                     &TapoStore::errorChanged);
    connect(&m_automatic, &SettingSwitch::changed, this, &TapoStore::automaticChanged);
}

TapoStore::~TapoStore()
{
    // A running search holds its own token, stops at its next check and then finds the store gone.
    cancel();
}

bool TapoStore::hasAccount() const
{
    // Blanks around the user name do not count, but the password is taken as typed, since blanks
    // can belong to it.
    return !m_username.trimmed().isEmpty() && !m_password.isEmpty();
}

TapoAccount TapoStore::account() const
{
    return TapoAccount{m_username.trimmed(), m_password};
}

QCoro::Task<> TapoStore::loadOnce()
{
    QPointer<TapoStore> self(this);
    const Attempt<QList<TapoMeter>> meters = co_await attempt(m_archive.load());
    if (!self)
        co_return;
    // A file that cannot be read is never overwritten in this run.
    m_loadFailed = meters.failure.has_value();
    if (m_loadFailed)
        m_status.setError(QStringLiteral("Tapo-Daten konnten nicht geladen werden: ") + *meters.failure);
    else
        setDevices(*meters.value);

    const Attempt<TapoAccount> stored = co_await PlugKeychain::read<TapoAccount>(
        secretService, secretAccount, QStringLiteral("Tapo-Schlüsselbund nicht lesbar (%1)."));
    if (!self)
        co_return;
    if (stored.value)
        takeAccount(*stored.value);
    if (stored.failure)
        m_status.setError(
            QStringLiteral("Gespeicherter Zugang nicht lesbar. Du kannst ihn für diese Sitzung neu "
                           "eingeben: ") +
            *stored.failure);
    // Set last and also after failures: until then scan() and refresh() turn callers away, and an
    // unreadable keychain still lets the user type an account.
    m_status.setReady(true);
}

void TapoStore::saveAccount()
{
    if (m_status.busy())
        return;
    const TapoAccount typed = account();
    m_status.setBusy(true);
    // Nothing in this method ends the busy state set above; the helper is handed `m_status` and
    // the continuation here is empty.
    QCoro::connect(
        PlugKeychain::store(m_status, typed.toJson(), secretService, secretAccount,
                            QStringLiteral("Zugangsdaten nicht gespeichert (%1)."),
                            QStringLiteral("Zugangsdaten separat für Enlumo im Schlüsselbund gespeichert.")),
        this, [] {});
}

void TapoStore::takeAccount(const TapoAccount& stored)
{
    setUsername(stored.username);
    setPassword(stored.password);
}

void TapoStore::scan(std::optional<QString> host)
{
    // Returns without a message. `m_loadFailed` blocks the search because it would end by saving
    // over the unreadable file.
    if (!m_status.ready() || m_loadFailed || m_status.busy() || !hasAccount())
        return;
    // Set before the coroutine starts, so a second call is already turned away.
    m_status.setBusy(true);
    setScanning(true);
    m_status.setError(std::nullopt);
    const CancelToken cancel;
    // Kept so that cancel() reaches the token the search checks.
    m_operation = cancel;
    // The account goes along as a snapshot; typing during the search does not affect it.
    QCoro::connect(runScan(std::move(host), account(), cancel), this, [] {});
}

void TapoStore::cancel()
{
    // Only signals. runScan() resets the state when it gets to its end. A refresh has no token
    // here and runs on.
    if (m_operation)
        m_operation->cancel();
}

QList<TapoMeter> TapoStore::merged(const QList<TapoMeter>& confirmed) const
{
    // Works on a copy. A known id is replaced in place, a new one appended, and a meter that was
    // not confirmed stays with its old values: A and B merged with a new B and C give A, the new B
    // and C.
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
        // With the token gone, a later cancel() does nothing.
        self->m_operation.reset();
        self->m_status.setBusy(false);
        self->setScanning(false);
    };

    m_status.setMessage(host ? QStringLiteral("Prüfe Messfunktion …")
                             : QStringLiteral("Suche im lokalen Netz …"));
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        QStringList candidates;
        // A given address is the one candidate and the broadcast is skipped.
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
            m_status.setMessage(QStringLiteral("Prüfe Messfunktion %1/%2 · %3")
                                    .arg(index + 1)
                                    .arg(candidates.size())
                                    .arg(candidate));
            std::optional<TapoMeter> meter;
            // Kept rather than handled in the catch block, so that the tests for the store and for
            // cancellation come first. A read that failed because of the cancellation then ends
            // the search and is not counted as rejected.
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
                // For a given address its failure is the result of the search; among broadcast
                // candidates it is just counted. `refused` is set here, since a read either
                // returns a meter or throws.
                std::rethrow_exception(refused);
            } else {
                ++rejected;
            }
        }
        // Until here the confirmed meters are in a local list, so a cancelled search leaves
        // `m_devices` untouched.
        cancel.check();

        // From here on the search runs to its end.
        setDevices(merged(confirmed));
        // If this throws, the error is shown while the confirmed meters stay in memory.
        co_await m_archive.save(m_devices, confirmed);
        if (!self)
            co_return;
        // The two numbers add up to the candidates: 5 found and 3 confirmed leave 2.
        m_status.setMessage(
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
        m_status.setMessage(QStringLiteral("Suche abgebrochen; vorhandene Geräte bleiben erhalten."));
    else if (failure)
        m_status.setError(failure);
    finish();
}

QCoro::Task<> TapoStore::refresh()
{
    if (!m_status.ready() || m_loadFailed || m_status.busy() || !hasAccount() || m_devices.isEmpty())
        co_return;
    m_status.setBusy(true);
    QPointer<TapoStore> self(this);
    const TapoAccount typed = account();
    // A copy, because readOne() replaces `m_devices` while the reads are under way.
    const QList<TapoMeter> known = m_devices;

    // All at once; each result is taken over as soon as its read ends.
    auto updated = std::make_shared<QList<TapoMeter>>();
    // QCoro tasks start when created, so the reads overlap. `updated` is shared with them and
    // collects the successful ones.
    std::vector<QCoro::Task<>> reads;
    for (const TapoMeter& meter : known)
        reads.push_back(readOne(meter, typed, updated));
    // Just waits for the running reads. readOne() turns a failed read into a status, so one dead
    // device does not keep the others from finishing.
    for (auto& read : reads)
        co_await read;
    if (!self)
        co_return;

    // The whole list is saved, failed statuses included, with the fresh readings named separately.
    const std::optional<QString> failure = co_await failureOf(m_archive.save(m_devices, *updated));
    if (!self)
        co_return;
    if (failure)
        m_status.setError(QStringLiteral("Lokale Speicherung fehlgeschlagen: ") + *failure);
    else
        m_status.setMessage(
            QStringLiteral("%1 von %2 Messgeräten aktualisiert.").arg(updated->size()).arg(m_devices.size()));
    m_status.setBusy(false);
}

QCoro::Task<> TapoStore::readOne(TapoMeter known, TapoAccount account,
                                 std::shared_ptr<QList<TapoMeter>> updated)
{
    QPointer<TapoStore> self(this);
    std::optional<TapoMeter> meter;
    QString failure;
    try {
        meter = co_await TapoMeterRules::read(known.host, account);
        // A router can give the address to another device; without this test its values would land
        // under the known meter.
        if (meter->id != known.id) {
            meter.reset();
            failure = otherDevice;
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Copied after the wait, not before: other reads have changed `m_devices` meanwhile, and an
    // older copy would undo their results.
    QList<TapoMeter> devices = m_devices;
    const auto entry = std::find_if(devices.begin(), devices.end(),
                                    [&known](const TapoMeter& listed) { return listed.id == known.id; });
    if (entry == devices.end())
        co_return;
    if (meter) {
        *entry = *meter;
        updated->append(*meter);
    } else {
        // The old values stay and only the status changes, which is enough for fresh() to refuse
        // them.
        entry->status = failure.isEmpty() ? QStringLiteral("Offline") : failure;
    }
    setDevices(devices);
}

CollectorImport::TapoConnections TapoStore::collectorConnections() const
{
    CollectorImport::TapoConnections connections;
    // Without a complete account the meters are still listed, with no login.
    if (hasAccount())
        connections.account = CollectorImport::Login{m_username, m_password};
    for (const TapoMeter& meter : m_devices)
        connections.meters.append(CollectorImport::Device{meter.host, meter.name, true});
    return connections;
}

void TapoStore::setAutomatic(bool automatic)
{
    m_automatic.set(automatic);
}

void TapoStore::setDevices(const QList<TapoMeter>& devices)
{
    // Compares all fields, so a new `received` alone counts as a change, while an identical list
    // emits nothing.
    if (m_devices == devices)
        return;
    m_devices = devices;
    emit devicesChanged();
}

void TapoStore::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}
