#pragma once

#include "MatterDataValue.h"

#include <QString>
#include <cstdint>
#include <optional>

struct MatterAttributePath
{
    std::uint16_t endpoint = 0;
    std::uint32_t cluster = 0;
    std::uint32_t attribute = 0;
};

// One attribute of a read or subscription report: its path and its value,
// or an error.
struct MatterAttributeReport
{
    std::optional<MatterAttributePath> path;
    std::optional<MatterDataValue> value;
    std::optional<QString> error; // the error's description
};
