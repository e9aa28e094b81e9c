/*
 * Gathers what the device stores hold into one value for the collector's import, skipping stores
 * that are not set. Shelly logins go along as a function, so building the value reads no password
 * itself.
 */
#include "CollectorConnections.h"

#include "core/ConnectionSecrets.h"
#include "sources/shelly/ShellyCredentials.h"
#include "sources/shelly/ShellyStore.h"

namespace CollectorConnections {

namespace {

// The host is taken by value because the coroutine outlives the caller's expression while it
// waits.
QCoro::Task<std::optional<CollectorImport::Login>> shellyLogin(QString host)
{
    const std::optional<ShellyCredentials> stored =
        co_await ConnectionSecrets::load<ShellyCredentials>(QStringLiteral("Shelly"), std::move(host));
    if (!stored)
        co_return std::nullopt;
    co_return CollectorImport::Login{stored->username, stored->password};
}

} // namespace

CollectorImport::Connections known(const CollectorDeviceStores& stores)
{
    CollectorImport::Connections connections;
    if (stores.shelly) {
        for (const ShellyDevice& device : stores.shelly->devices())
            connections.shelly.append({device.host, device.name, device.enabled});
        connections.shellyLogin = shellyLogin;
    }
    if (stores.tapo)
        connections.tapo = stores.tapo();
    if (stores.tuya)
        connections.tuya = stores.tuya();
    if (stores.dirigera)
        stores.dirigera(connections);
    return connections;
}

} // namespace CollectorConnections
