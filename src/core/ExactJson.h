#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

// JSON whose integers must stay exact over the whole unsigned 64-bit range
// (Matter node and fabric identifiers). QJsonValue holds numbers as double,
// which is exact only up to 2^53, so these documents never pass through it.
namespace ExactJson {

// Objects keep their keys sorted, so every document is written in key order.
using Value = nlohmann::json;

// Parses one whole document (trailing bytes are an error); throws JsonError.
Value parse(const QByteArray& bytes);
// The compact form with sorted keys and "/" written as "\/".
QByteArray write(const Value& value);

// Typed access: a missing key or a value of another type throws DataError
// naming the key. An unsigned value must be a JSON integer without sign,
// fraction or exponent that fits 64 bits.
const Value& requireObject(const Value& value); // the value itself must be an object
std::uint64_t requireUnsigned(const Value& object, const char* key);
std::uint64_t requireUnsigned(const Value& value);
double requireDouble(const Value& object, const char* key);
QString requireString(const Value& object, const char* key);
const Value& requireArray(const Value& object, const char* key);
// Absent when the key is missing; present with another type throws.
const Value* optionalObject(const Value& object, const char* key);

Value text(const QString& text);
// An instant as seconds (with fraction) since 2001-01-01T00:00:00Z.
Value instant(const QDateTime& instant);
QDateTime requireInstant(const Value& object, const char* key);

} // namespace ExactJson
