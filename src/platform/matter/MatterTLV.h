#pragma once

#include "MatterDataValue.h"

#include <QByteArray>
#include <optional>

// Reported values in Matter's TLV encoding, and numbers out of them.
namespace MatterTLV {

// One element and nothing after it: integers, floating-point numbers,
// structures, arrays and lists as such, everything else (booleans, strings,
// null) as Other. Nothing for malformed bytes, trailing bytes, or containers
// nested deeper than 16.
std::optional<MatterDataValue> decode(const QByteArray& bytes);

// A signed or unsigned integer as a double (beyond 2^53 the nearest one);
// every other type gives nothing.
std::optional<double> number(const MatterDataValue* value);
// The energy (mWh) of an energy-measurement structure: the number of its
// first field tagged 0.
std::optional<double> energy(const MatterDataValue* value);

} // namespace MatterTLV
