#include "MatterTLV.h"

namespace MatterTLV {

std::optional<double> number(const MatterDataValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->type) {
    case MatterDataValue::Type::SignedInteger:
        return double(value->signedValue);
    case MatterDataValue::Type::UnsignedInteger:
        return double(value->unsignedValue);
    default:
        return std::nullopt;
    }
}

std::optional<double> energy(const MatterDataValue* value)
{
    if (!value || value->type != MatterDataValue::Type::Structure)
        return std::nullopt;
    for (const MatterDataValue::Field& field : value->fields) {
        if (field.tag == 0u)
            return number(field.data.get());
    }
    return std::nullopt;
}

} // namespace MatterTLV
