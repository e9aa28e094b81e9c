/*
 * Builds values in which only the member matching the type carries meaning; the others keep their
 * defaults, so readers must check the type first.
 */
#include "MatterDataValue.h"

MatterDataValue MatterDataValue::signedInteger(std::int64_t value)
{
    MatterDataValue result;
    result.type = Type::SignedInteger;
    result.signedValue = value;
    return result;
}

MatterDataValue MatterDataValue::unsignedInteger(std::uint64_t value)
{
    MatterDataValue result;
    result.type = Type::UnsignedInteger;
    result.unsignedValue = value;
    return result;
}

MatterDataValue MatterDataValue::floatingPoint(double value)
{
    MatterDataValue result;
    result.type = Type::FloatingPoint;
    result.floatValue = value;
    return result;
}

// Taken by value: a caller that moves its vector in avoids copying the fields.
MatterDataValue MatterDataValue::structure(std::vector<Field> fields)
{
    MatterDataValue result;
    result.type = Type::Structure;
    result.fields = std::move(fields);
    return result;
}
