#pragma once

#include "sources/collector/CollectorImport.h"

class ShellyStore;

// The device stores whose connections the collector page can hand over.
// Shelly is the only device kind so far; Tapo, Tuya and DIRIGERA join here
// when their stores exist.
struct CollectorDeviceStores
{
    ShellyStore* shelly = nullptr;
};

namespace CollectorConnections {

// What the stores know at this moment; the logins are read from the
// keychain only for the devices the collector lacks.
CollectorImport::Connections known(const CollectorDeviceStores& stores);

} // namespace CollectorConnections
