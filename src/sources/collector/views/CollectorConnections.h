#pragma once

#include "sources/collector/CollectorImport.h"

class ShellyStore;

// The device stores whose connections the collector page can hand over.
// Sources above the collector hand in what they know as a function, read
// at the moment of the import.
struct CollectorDeviceStores
{
    ShellyStore* shelly = nullptr;
    std::function<CollectorImport::TapoConnections()> tapo = {};
    std::function<CollectorImport::TuyaConnections()> tuya = {};
    // Adds the trusted DIRIGERA hub.
    std::function<void(CollectorImport::Connections&)> dirigera = {};
};

namespace CollectorConnections {

// What the stores know at this moment; the logins are read from the
// keychain only for the devices the collector lacks.
CollectorImport::Connections known(const CollectorDeviceStores& stores);

} // namespace CollectorConnections
