/*
 * Fills the import's hub fields only for a trusted address and leaves the token unread until the
 * lambda is called.
 */
#include "DirigeraImport.h"

#include "DirigeraStore.h"
#include "HubDisk.h"

namespace DirigeraImport {

void offer(const DirigeraStore& hub, CollectorImport::Connections& connections)
{
    if (!hub.trusted())
        return;
    connections.dirigera = CollectorImport::Hub{hub.host(), DirigeraStore::pinFor(hub.host())};
    connections.dirigeraToken = [](QString host) -> QCoro::Task<std::optional<QString>> {
        // Lives in the coroutine's frame, so it lasts as long as the awaited read.
        HubDisk disk;
        co_return co_await disk.token(std::move(host));
    };
}

} // namespace DirigeraImport
