#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A reported attribute value as the Matter layer hands it over: an integer,
// a floating-point number, a structure of context-tagged fields, a list, or
// something we do not read.
struct MatterDataValue
{
    enum class Type
    {
        SignedInteger,
        UnsignedInteger,
        FloatingPoint,
        Structure,
        List,
        Other,
    };
    struct Field
    {
        std::optional<std::uint64_t> tag; // absent for an anonymous or profile tag
        std::shared_ptr<const MatterDataValue> data;
    };

    Type type = Type::Other;
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    double floatValue = 0;
    std::vector<Field> fields; // of a structure or list

    static MatterDataValue signedInteger(std::int64_t value);
    static MatterDataValue unsignedInteger(std::uint64_t value);
    static MatterDataValue floatingPoint(double value);
    static MatterDataValue structure(std::vector<Field> fields);
};
