#pragma once

#include "sources/collector/CollectorImport.h"

class DirigeraStore;

// The hub as the collector's import of this computer's connections takes it.
namespace DirigeraImport {

// Adds the hub when a pin is stored for its address, with that pin, and a
// token read that asks the keychain through a hub disk of its own.
void offer(const DirigeraStore& hub, CollectorImport::Connections& connections);

} // namespace DirigeraImport
