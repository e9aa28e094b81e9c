#pragma once

#include "sources/collector/CollectorImport.h"

class ShellyStore;

// The device stores whose connections the collector page can hand over.
// Tapo and Tuya join here when their stores exist.
struct CollectorDeviceStores
{
    ShellyStore* shelly = nullptr;
    // Adds the trusted DIRIGERA hub; handed in by the page factory, as the
    // hub's store sits above the collector.
    std::function<void(CollectorImport::Connections&)> dirigera = {};
};

namespace CollectorConnections {

// What the stores know at this moment; the logins are read from the
// keychain only for the devices the collector lacks.
CollectorImport::Connections known(const CollectorDeviceStores& stores);

} // namespace CollectorConnections
