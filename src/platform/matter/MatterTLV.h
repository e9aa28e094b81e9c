#pragma once

#include "MatterDataValue.h"

#include <optional>

// Numbers out of reported values.
namespace MatterTLV {

// A signed or unsigned integer as a double (beyond 2^53 the nearest one);
// every other type gives nothing.
std::optional<double> number(const MatterDataValue* value);
// The energy (mWh) of an energy-measurement structure: the number of its
// first field tagged 0.
std::optional<double> energy(const MatterDataValue* value);

} // namespace MatterTLV
