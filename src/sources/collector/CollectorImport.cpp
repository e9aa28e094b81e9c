/*
 * Extends the collector's source list with connections known to this computer and hands the result
 * over for saving. importConnections() takes a snapshot of the store's sources, lets
 * extendedList() append what is missing, and repeats this if the sources changed during the work.
 * Existing entries are copied through untouched and come first, so the result is a complete list
 * rather than a set of additions.
 */
#include "CollectorImport.h"

#include "CollectorStore.h"
#include "platform/AppError.h"

#include <algorithm>

namespace CollectorImport {

namespace {

const QString shellyKind = QStringLiteral("shelly");
const QString dirigeraKind = QStringLiteral("dirigera");
const QString tapoKind = QStringLiteral("tapo");
const QString tuyaKind = QStringLiteral("tuya");

bool listed(const QList<CollectorSource>& list, const QString& kind, const QString& host)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const CollectorSource& source) { return matches(source, kind, host); });
}

} // namespace

// The comparison is exact, including case. A source without a host never matches, which is why the
// Tuya step below tests the kind alone.
bool matches(const CollectorSource& source, const QString& kind, const QString& host)
{
    return source.kind == kind && source.host && *source.host == host;
}

// Each step searches the growing list, not just the original one: two Shelly devices with the same
// host give one source, made from the first. The parameters are taken by value so that they stay
// alive while the coroutine waits for the keychain.
QCoro::Task<QList<CollectorSource>> extendedList(QList<CollectorSource> existing, Connections connections)
{
    QList<CollectorSource> list = std::move(existing);
    for (const Device& device : connections.shelly) {
        if (listed(list, shellyKind, device.host))
            continue;
        // The lookup may be unset, which counts as no login. The device is added all the same,
        // just without credentials.
        const std::optional<Login> login =
            connections.shellyLogin ? co_await connections.shellyLogin(device.host) : std::nullopt;
        CollectorSource source;
        source.kind = shellyKind;
        source.name = device.name;
        source.host = device.host;
        if (login) {
            source.username = login->username;
            source.password = login->password;
        }
        source.enabled = device.enabled;
        source.interval = 60;
        list.append(std::move(source));
    }
    // Without an account no meter is added. With one, each new source gets its own copy of the
    // same login and is switched on, whatever the meter's enabled flag says.
    if (const std::optional<Login>& account = connections.tapo.account) {
        for (const Device& meter : connections.tapo.meters) {
            if (listed(list, tapoKind, meter.host))
                continue;
            CollectorSource source;
            source.kind = tapoKind;
            source.name = meter.name;
            source.host = meter.host;
            source.username = account->username;
            source.password = account->password;
            source.enabled = true;
            source.interval = 60;
            list.append(std::move(source));
        }
    }
    // One source reads every socket; any Tuya source already there counts.
    if (const std::optional<TuyaConnections>& tuya = connections.tuya) {
        const bool present = std::any_of(list.cbegin(), list.cend(), [](const CollectorSource& source) {
            return source.kind == tuyaKind;
        });
        // Client id, secret and at least one socket are needed together; if one is empty, no
        // source is added and the import goes on with the hub.
        if (!present && !tuya->clientID.isEmpty() && !tuya->secret.isEmpty() && !tuya->devices.isEmpty()) {
            CollectorSource source;
            source.kind = tuyaKind;
            source.name = QStringLiteral("Tuya-Messsteckdosen");
            source.username = tuya->clientID;
            source.password = tuya->secret;
            source.devices = tuya->devices;
            source.enabled = true;
            source.interval = 300;
            list.append(std::move(source));
        }
    }
    // Without a token the collector could not read the hub either.
    if (connections.dirigera && !listed(list, dirigeraKind, connections.dirigera->host)) {
        const Hub hub = *connections.dirigera;
        const std::optional<QString> token =
            connections.dirigeraToken ? co_await connections.dirigeraToken(hub.host) : std::nullopt;
        if (token) {
            CollectorSource source;
            source.kind = dirigeraKind;
            source.name = QStringLiteral("IKEA DIRIGERA");
            source.host = hub.host;
            source.token = *token;
            // An empty pin leaves the fingerprint unset instead of storing an empty text as if it
            // were one.
            if (!hub.pin.isEmpty())
                source.fingerprint = hub.pin;
            source.enabled = true;
            source.interval = 60;
            list.append(std::move(source));
        }
    }
    co_return list;
}

} // namespace CollectorImport

QCoro::Task<> CollectorStore::importConnections(CollectorImport::Connections connections)
{
    // Returns silently, without a message, while the store is busy or synchronisation is switched
    // off.
    if (m_busy || !m_configuration.enabled)
        co_return;
    QList<CollectorSource> list;
    try {
        // The keychain is read while other operations may run; a list built
        // on sources that changed meanwhile would send the old ones back.
        for (;;) {
            // A real copy, because m_sources may change during the wait. If it goes from A to A
            // and B meanwhile, the comparison fails and the next round starts from both.
            const QList<CollectorSource> base = m_sources;
            list = co_await CollectorImport::extendedList(base, connections);
            if (base == m_sources)
                break;
        }
    } catch (const std::exception& error) {
        setMessage(CollectorImport::failurePrefix + errorText(error));
        co_return;
    }
    // Nothing suspends between the last comparison and this call. It stands outside the try block,
    // so an error while saving does not get the import prefix, and it also runs when no source was
    // added.
    co_await saveSources(std::move(list));
}
