/*
 * Keeps the list of meters, their latest readings, the history and one error text per device, and
 * brings them in line with the archive. connectDevice() and refresh() read over the network and
 * hand the samples to accept(), which writes them before updating memory; readCollectedHistory()
 * takes in what already lies in the archive. load() must have finished first, as those three do
 * nothing until the store is ready. The busy flag keeps the operations that change the archive
 * from overlapping. The setters emit only on a real change.
 */
#include "ShellyStore.h"

#include "ShellyClient.h"
#include "ShellyCredentials.h"
#include "ShellySamples.h"
#include "core/ConnectionSecrets.h"
#include "core/MeterError.h"
#include "platform/AppError.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

const QString secretService = QStringLiteral("Shelly");

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace

ShellyStore::ShellyStore(const QString& root, QList<ShellyDevice> seed, QObject* parent)
    : QObject(parent), m_seed(std::move(seed)), m_archive(root)
{
    m_status.forward(this, &ShellyStore::readyChanged, &ShellyStore::busyChanged,
                     &ShellyStore::messageChanged, nullptr);
}

ShellyStore::~ShellyStore() = default;

// All or nothing: a missing file, invalid JSON or a single bad element gives an empty seed, never
// a partial one.
QList<ShellyDevice> ShellyStore::bundledSeed()
{
    QFile file(QStringLiteral(":/Startdaten/shelly-seed.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return {};
    QList<ShellyDevice> devices;
    try {
        for (const QJsonValue& element : document.array()) {
            if (!element.isObject())
                return {};
            devices.append(ShellyDevice::fromJson(element.toObject()));
        }
    } catch (const AppError&) {
        return {};
    }
    return devices;
}

QCoro::Task<> ShellyStore::load()
{
    return m_load.run([this] { return loadOnce(); });
}

QCoro::Task<> ShellyStore::loadOnce()
{
    try {
        const ShellyArchive::Contents contents = co_await m_archive.load(m_seed);
        setDevices(contents.devices);
        setLatest(contents.latest);
    } catch (const std::exception& error) {
        // Blocks connecting, switching, refreshing and reading collected data, so files that could
        // not be read are not overwritten. The store still becomes ready, so that waiting for it
        // ends and the message can be seen.
        setWritable(false);
        setMessage(QStringLiteral("Shelly-Daten konnten nicht geladen werden: ") + errorText(error));
        setReady(true);
        co_return;
    }
    // An unreadable history costs the chart, not the recording: the devices
    // and latest files are sound, so writing goes on.
    try {
        setHistory(co_await m_archive.history(now()));
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Shelly-Verlauf konnte nicht geladen werden: ") + errorText(error));
    }
    setReady(true);
}

// The texts are taken by value because the coroutine outlives the call expression; references
// could dangle after the first co_await.
QCoro::Task<> ShellyStore::connectDevice(QString host, QString name, QString username, QString password)
{
    if (!m_status.ready() || !m_writable || m_status.busy())
        co_return;
    // No co_await lies between the check above and this line, so a second call on the same thread
    // cannot slip in between.
    StoreStatus::BusyScope busy(m_status);

    const QString address = host.trimmed();
    try {
        std::optional<ShellyCredentials> credentials;
        // A typed password takes precedence. With an empty one the stored credentials for this
        // address are used, and the typed user name is ignored.
        if (!password.isEmpty())
            credentials = ShellyCredentials{username, password};
        else
            credentials = co_await ConnectionSecrets::load<ShellyCredentials>(secretService, address);

        ShellyClient::Reading reading = co_await ShellyClient::read(address, credentials);
        // Saved only after the device has answered, so a mistyped password does not replace a
        // working one.
        if (credentials)
            co_await ConnectionSecrets::save(*credentials, secretService, address);

        ShellyDevice device = reading.device;
        const QString chosenName = name.trimmed();
        // A typed name wins, then the name already listed for this id, then the one from the
        // device. Reconnecting without a name therefore keeps the earlier choice.
        if (!chosenName.isEmpty()) {
            device.name = chosenName;
        } else {
            for (const ShellyDevice& listed : m_devices) {
                if (listed.id == device.id) {
                    device.name = listed.name;
                    break;
                }
            }
        }

        // Replaces an entry with the same id and moves it to the end. A meter that answers under a
        // new address is thus updated, not listed twice.
        QList<ShellyDevice> devices;
        for (const ShellyDevice& listed : m_devices) {
            if (listed.id != device.id)
                devices.append(listed);
        }
        devices.append(device);
        // Written before the member changes: if saving throws, the list in memory still matches
        // the stored one.
        co_await m_archive.saveDevices(devices);
        setDevices(devices);

        co_await accept(reading.samples, device.id);
        setMessage(device.name +
                   QStringLiteral(" verbunden. Messwerte werden jede Minute erfasst, solange Enlumo "
                                  "läuft und der Rechner wach ist."));
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Verbindung fehlgeschlagen: ") + errorText(error));
    }
}

// Takes over a successful reading for one device. It catches nothing; errors go to the caller,
// which words the message.
QCoro::Task<> ShellyStore::accept(QList<ShellySample> samples, QString device)
{
    QList<ShellySample> merged;
    // Drops all earlier samples of this device, so a channel it no longer reports disappears from
    // the latest values. Other devices keep theirs.
    for (const ShellySample& sample : m_latest) {
        if (sample.device != device)
            merged.append(sample);
    }
    merged += samples;

    // The archive gets the new samples and the full latest list together, before memory is
    // updated.
    co_await m_archive.record(samples, merged);
    setLatest(merged);
    removeError(device);
    setHistory(co_await m_archive.history(now()));
}

QCoro::Task<> ShellyStore::setEnabled(QString id, bool enabled)
{
    if (!m_writable || m_status.busy())
        co_return;
    // The change is made on a copy, so a failed save leaves the visible state as it was. An
    // unknown id ends the call without a message.
    QList<ShellyDevice> devices = m_devices;
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&id](const ShellyDevice& device) { return device.id == id; });
    if (found == devices.end())
        co_return;
    StoreStatus::BusyScope busy(m_status);
    found->enabled = enabled;

    try {
        co_await m_archive.saveDevices(devices);
        setDevices(devices);
        setMessage(enabled ? QStringLiteral("Automatischer Abruf aktiviert.")
                           : QStringLiteral("Abruf pausiert. Vorhandene Messhistorie bleibt erhalten."));
    } catch (const std::exception& error) {
        setMessage(errorText(error));
    }
}

QCoro::Task<> ShellyStore::refresh()
{
    if (!m_status.ready() || !m_writable || m_status.busy())
        co_return;
    StoreStatus::BusyScope busy(m_status);

    // Iterating over a copy keeps the loop valid while it is suspended, whatever happens to the
    // member meanwhile.
    const QList<ShellyDevice> pass = m_devices;
    for (const ShellyDevice& device : pass) {
        if (!device.enabled)
            continue;
        // The try block sits inside the loop, so one unreachable meter gets its own error text and
        // the remaining ones are still read.
        try {
            const std::optional<ShellyCredentials> credentials =
                co_await ConnectionSecrets::load<ShellyCredentials>(secretService, device.host);
            ShellyClient::Reading reading = co_await ShellyClient::read(device.host, credentials);
            // An address can pass to another device. Without this check its values would be
            // recorded in the wrong meter's history.
            if (reading.device.id != device.id)
                throw MeterError::invalid(QStringLiteral(
                    "Unter dieser IP antwortet ein anderes Gerät. Bitte die Messstelle neu verbinden."));
            co_await accept(reading.samples, device.id);
        } catch (const std::exception& error) {
            setError(device.id, QStringLiteral("Abruf fehlgeschlagen: ") + errorText(error));
        }
    }
}

QCoro::Task<> ShellyStore::readCollectedHistory()
{
    if (!m_status.ready() || !m_writable || m_status.busy())
        co_return;

    QList<ShellySample> history;
    try {
        history = co_await m_archive.history(now());
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Pi-Verlauf konnte nicht geladen werden: ") + errorText(error));
        co_return;
    }
    setHistory(history);

    // The newest sample per measurement; on equal times the first one stays.
    QStringList order;
    // Maps a measurement to its index in history. The separate order list is needed because QHash
    // iterates in no defined order.
    QHash<QString, qsizetype> newest;
    for (qsizetype i = 0; i < history.size(); ++i) {
        const QString id = history[i].measurementID();
        const auto kept = newest.constFind(id);
        if (kept == newest.constEnd()) {
            order.append(id);
            newest.insert(id, i);
        } else if (history[i].received > history[*kept].received) {
            newest.insert(id, i);
        }
    }

    // Both copies are taken after the co_await, and nothing suspends from here on, so changes made
    // during the wait are not overwritten.
    QList<ShellySample> latest = m_latest;
    QMap<QString, QString> errors = m_errors;
    const QDateTime moment = now();
    for (const QString& id : order) {
        const ShellySample& candidate = history[newest.value(id)];
        const bool known = std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const ShellyDevice& device) {
            return device.id == candidate.device;
        });
        // Measurements of devices not in the list stay in the history but do not enter the latest
        // values.
        if (!known)
            continue;
        const auto current = std::find_if(latest.cbegin(), latest.cend(), [&](const ShellySample& sample) {
            return sample.measurementID() == id;
        });
        // Only a strictly newer sample replaces the current one; with equal times the one in
        // memory stays.
        if (current != latest.cend() && !(candidate.received > current->received))
            continue;
        latest.removeIf([&](const ShellySample& sample) { return sample.measurementID() == id; });
        latest.append(candidate);
        // Errors are kept per device, so one fresh channel clears the text for the whole meter. An
        // old sample updates the value but leaves the error.
        if (ShellySamples::fresh(candidate, moment))
            errors.remove(candidate.device);
    }
    setLatest(latest);
    setErrors(errors);
}

void ShellyStore::setDevices(const QList<ShellyDevice>& devices)
{
    if (m_devices == devices)
        return;
    m_devices = devices;
    emit devicesChanged();
}

void ShellyStore::setLatest(const QList<ShellySample>& latest)
{
    if (m_latest == latest)
        return;
    m_latest = latest;
    emit latestChanged();
}

void ShellyStore::setHistory(const QList<ShellySample>& history)
{
    if (m_history == history)
        return;
    m_history = history;
    emit historyChanged();
}

void ShellyStore::setErrors(const QMap<QString, QString>& errors)
{
    if (m_errors == errors)
        return;
    m_errors = errors;
    emit errorsChanged();
}

void ShellyStore::setError(const QString& device, const QString& text)
{
    // Changes a copy and goes through setErrors(), so repeating the same text emits no signal.
    QMap<QString, QString> errors = m_errors;
    errors.insert(device, text);
    setErrors(errors);
}

void ShellyStore::removeError(const QString& device)
{
    if (!m_errors.contains(device))
        return;
    QMap<QString, QString> errors = m_errors;
    errors.remove(device);
    setErrors(errors);
}

void ShellyStore::setWritable(bool writable)
{
    if (m_writable == writable)
        return;
    m_writable = writable;
    emit writableChanged();
}
