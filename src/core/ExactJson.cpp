/*
 * Reads and writes JSON through nlohmann's value type and gives typed access to its fields. A
 * document goes through parse() first, then the accessors take one field each, sharing one lookup
 * and one error that names the key. References and pointers they return point into the document,
 * so it must outlive them unchanged. Instants travel as seconds counted from 2001 and are shifted
 * to and from Qt's 1970 epoch here.
 */
#include "ExactJson.h"

#include "DataError.h"
#include "JsonError.h"

#include <cmath>

namespace ExactJson {

namespace {

// An absent key and a wrong type share this one message.
[[noreturn]] void missing(const char* key)
{
    throw DataError::schema(
        QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(QString::fromUtf8(key)));
}

const Value& member(const Value& object, const char* key)
{
    if (!object.is_object())
        missing(key);
    const auto found = object.find(key);
    if (found == object.end())
        missing(key);
    return *found;
}

// Milliseconds from 1970-01-01 to 2001-01-01 UTC: 11323 days of 86400 seconds.
constexpr qint64 reference2001 = 978307200000;
// About 3000 years either way: beyond that QDateTime cannot follow.
constexpr double largestSeconds = 9.0e10;

} // namespace

Value parse(const QByteArray& bytes)
{
    // parse_error derives from exception, so its handler has to stand first.
    try {
        return Value::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::parse_error& error) {
        throw JsonError(
            QStringLiteral("Die Daten sind kein gültiges JSON (bei Zeichen %1).").arg(error.byte));
    } catch (const nlohmann::json::exception&) {
        // A number too large for any JSON number type.
        throw JsonError(QStringLiteral("Die Daten enthalten eine zu große Zahl."));
    }
}

QByteArray write(const Value& value)
{
    // Strict UTF-8: a text that is not valid UTF-8 fails instead of being altered.
    const std::string compact = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    // "/" appears only inside strings (numbers and literals never hold one).
    QByteArray bytes = QByteArray::fromStdString(compact);
    // Done on the finished text: "a/b" becomes "a\/b", which parses back to the same string.
    bytes.replace("/", "\\/");
    return bytes;
}

const Value& requireObject(const Value& value)
{
    if (!value.is_object())
        throw DataError::schema(QStringLiteral("Die Daten sind kein JSON-Objekt."));
    return value;
}

// 5 passes; -5, 5.0 and 5e0 do not. An integer of 2^64 or more is read as a float and is refused
// too.
std::uint64_t requireUnsigned(const Value& value)
{
    // A non-negative integer literal is read as unsigned; a negative one is
    // signed and one with fraction or exponent is a float.
    if (!value.is_number_unsigned())
        throw DataError::schema(QStringLiteral("Eine Zahl ist keine ganze Zahl ohne Vorzeichen."));
    return value.get<std::uint64_t>();
}

std::uint64_t requireUnsigned(const Value& object, const char* key)
{
    const Value& value = member(object, key);
    if (!value.is_number_unsigned())
        missing(key);
    return value.get<std::uint64_t>();
}

double requireDouble(const Value& object, const char* key)
{
    const Value& value = member(object, key);
    // Integers count as well, so 5 reads as 5.0; above 2^53 they may be rounded.
    if (!value.is_number())
        missing(key);
    return value.get<double>();
}

QString requireString(const Value& object, const char* key)
{
    const Value& value = member(object, key);
    if (!value.is_string())
        missing(key);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

const Value& requireArray(const Value& object, const char* key)
{
    const Value& value = member(object, key);
    if (!value.is_array())
        missing(key);
    return value;
}

// An explicit null is present with another type, so it throws instead of counting as absent.
const Value* optionalObject(const Value& object, const char* key)
{
    if (!object.is_object())
        missing(key);
    const auto found = object.find(key);
    if (found == object.end())
        return nullptr;
    if (!found->is_object())
        missing(key);
    return &*found;
}

Value text(const QString& text)
{
    return Value(text.toStdString());
}

Value instant(const QDateTime& instant)
{
    // 1.5 seconds after the start of 2001 gives 1.5; earlier instants are negative.
    return double(instant.toMSecsSinceEpoch() - reference2001) / 1000.0;
}

QDateTime requireInstant(const Value& object, const char* key)
{
    const double seconds = requireDouble(object, key);
    // Must precede llround(), whose result is unspecified for values it cannot represent.
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestSeconds)
        missing(key);
    // Rounded, not cut off: the product can land just below the whole millisecond.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + reference2001, Qt::UTC);
}

} // namespace ExactJson
