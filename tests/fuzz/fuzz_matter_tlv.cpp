// Attribute values as the Matter backend hands them over in TLV: a decoded
// value has at most sixteen levels, and numbers come only out of integers.
#include "FuzzSupport.h"
#include "platform/matter/MatterTLV.h"

#include <functional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<MatterDataValue> value = MatterTLV::decode(Fuzz::bytes(data, size));
    if (!value)
        return 0;
    const std::function<int(const MatterDataValue&)> depth = [&](const MatterDataValue& node) {
        int deepest = 0;
        for (const MatterDataValue::Field& field : node.fields) {
            Fuzz::require(field.data != nullptr, "every field has a value");
            deepest = std::max(deepest, depth(*field.data));
        }
        const bool container =
            node.type == MatterDataValue::Type::Structure || node.type == MatterDataValue::Type::List;
        Fuzz::require(container || node.fields.empty(), "only containers have fields");
        return deepest + (container ? 1 : 0);
    };
    Fuzz::require(depth(*value) <= 16, "nesting is bounded");
    const bool integer = value->type == MatterDataValue::Type::SignedInteger ||
                         value->type == MatterDataValue::Type::UnsignedInteger;
    Fuzz::require(MatterTLV::number(&*value).has_value() == integer, "numbers only from integers");
    return 0;
}
