/*
 * Parses JSON bytes and takes typed values out of objects, without keeping any state. Bytes that
 * are no valid JSON throw JsonError; a valid document of the wrong shape throws DataError. The
 * require functions fetch a field through present() and then test its type, and the readers for
 * lists, dates and UUIDs build on the simpler ones. The optional functions take a missing key and
 * null as absent, yet still throw for a wrong type. number(), text() and isArrayOfObjects() report
 * a mismatch in their result instead of throwing.
 */
#include "Json.h"

#include "DataError.h"
#include "Dates.h"
#include "JsonError.h"

#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

namespace Json {

namespace {

// A missing key and a wrong type give the same message. Because this never returns, callers may
// use the value right after their test.
[[noreturn]] void wrongType(const QString& key)
{
    throw DataError::schema(QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
}

// A key that holds null counts as present here; it is the caller's type test that turns it down.
QJsonValue present(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        wrongType(key);
    return *it;
}

} // namespace

QJsonDocument parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(QStringLiteral("Die Daten sind kein gültiges JSON (%1 bei Zeichen %2).")
                            .arg(error.errorString())
                            .arg(error.offset));
    if (!document.isObject() && !document.isArray())
        throw JsonError(QStringLiteral("Die Daten sind kein gültiges JSON (kein Objekt und keine Liste)."));
    return document;
}

QJsonValue parseValue(const QByteArray& bytes)
{
    // The reader takes only objects and arrays at the top level; one element
    // of a list is the same value.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The reported offset counts the bracket put in front, so one is taken off: 5 in the wrapped
    // bytes is 4 in the caller's. The lower bound keeps an error at the very start from becoming
    // -1.
    if (error.error != QJsonParseError::NoError)
        throw JsonError(QStringLiteral("Die Daten sind kein gültiges JSON (%1 bei Zeichen %2).")
                            .arg(error.errorString())
                            .arg(std::max(0, error.offset - 1)));
    // The brackets let input through that is no single value: "1,2" becomes "[1,2]" with two
    // elements, and empty input becomes "[]" with none. Both stop here.
    if (document.array().size() != 1)
        throw JsonError(QStringLiteral("Die Daten sind kein gültiges JSON (kein einzelner Wert)."));
    return document.array().first();
}

// Broken JSON leaves as JsonError from parse(), while a valid array at the top level gives
// DataError with the caller's message, so the two cases stay distinguishable.
QJsonObject parseObject(const QByteArray& bytes, const QString& messageWhenNotObject)
{
    const QJsonDocument document = parse(bytes);
    if (!document.isObject())
        throw DataError::schema(messageWhenNotObject);
    return document.object();
}

// Zero passes, but -1 gives nullopt just as a string or a missing value does; the caller cannot
// tell these apart.
std::optional<double> number(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double result = value.toDouble();
    if (!std::isfinite(result) || result < 0)
        return std::nullopt;
    return result;
}

std::optional<QString> text(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An empty array passes, as no element contradicts the condition.
bool isArrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return false;
    }
    return true;
}

QString requireString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

// Negative numbers pass here, unlike in number(); a caller that needs a lower bound has to test
// it.
double requireDouble(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        wrongType(key);
    return value.toDouble();
}

bool requireBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

// Reads a whole number without rounding. 9007199254740993 comes back exact, although a double
// would turn it into 9007199254740992.
qint64 requireInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isDouble())
        wrongType(key);
    // Qt keeps integer literals that fit 64 bits exact; other numbers pass only
    // while a double still holds them exactly.
    if (value.toVariant().typeId() == QMetaType::LongLong)
        return value.toInteger();
    const double asDouble = value.toDouble();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    // 2.5 fails the trunc test, and 1e300 is whole but beyond the limit; 2^53 itself still passes.
    // The limit also keeps the cast below within the range of qint64.
    if (!std::isfinite(asDouble) || std::trunc(asDouble) != asDouble || std::fabs(asDouble) > exactLimit)
        wrongType(key);
    return static_cast<qint64>(asDouble);
}

int requireInt(const QJsonObject& object, const QString& key)
{
    const qint64 value = requireInteger(object, key);
    // A value such as 2147483648 passes requireInteger() but not this test, so it throws instead
    // of being narrowed to another number.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        wrongType(key);
    return static_cast<int>(value);
}

QJsonObject requireObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isObject())
        wrongType(key);
    return value.toObject();
}

QJsonArray requireArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isArray())
        wrongType(key);
    return value.toArray();
}

// One element of another type fails the whole list, and the message names the key, not the
// position. An empty array gives an empty list.
QStringList requireStringArray(const QJsonObject& object, const QString& key)
{
    QStringList result;
    for (const QJsonValue& element : requireArray(object, key)) {
        if (!element.isString())
            wrongType(key);
        result.append(element.toString());
    }
    return result;
}

QList<QJsonObject> requireObjectArray(const QJsonObject& object, const QString& key)
{
    QList<QJsonObject> result;
    for (const QJsonValue& element : requireArray(object, key)) {
        if (!element.isObject())
            wrongType(key);
        result.append(element.toObject());
    }
    return result;
}

// Text that is no valid date throws the same error as a missing key.
QDateTime requireDate(const QJsonObject& object, const QString& key)
{
    const auto date = Dates::parseInternetDateTime(requireString(object, key));
    if (!date)
        wrongType(key);
    return *date;
}

// Absence is a missing key, which value() reports as undefined, or an explicit null. A number
// under the key throws, so a damaged field is not mistaken for an absent one.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

std::optional<double> optionalDouble(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        wrongType(key);
    return value.toDouble();
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

// Only an absent field gives nullopt; text that is there but does not parse as a date throws.
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key)
{
    const auto textValue = optionalString(object, key);
    if (!textValue)
        return std::nullopt;
    const auto date = Dates::parseInternetDateTime(*textValue);
    if (!date)
        wrongType(key);
    return date;
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        wrongType(key);
    return value.toObject();
}

std::optional<QList<QJsonObject>> optionalObjectArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Absence has to be settled first, because requireObjectArray() throws for it. The result
    // keeps absent (nullopt) apart from present but empty (an empty list).
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireObjectArray(object, key);
}

// Once present, the value follows the rules of requireInteger(), so 2.5 throws.
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireInteger(object, key);
}

// QUuid writes its hex digits in lower case, and this form is upper case. requireUuid() reads
// both, but a comparison of the texts has to respect the case.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The shape is checked by hand because QUuid::fromString() answers unreadable text with the null
// UUID, which would look the same as a nil UUID that was really given.
QUuid requireUuid(const QJsonObject& object, const QString& key)
{
    const QString text = requireString(object, key);
    // 32 hex digits and 4 hyphens; the form with braces has 38 characters and is refused.
    if (text.size() != 36)
        wrongType(key);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The groups have 8, 4, 4, 4 and 12 digits, which puts the hyphens at these indexes.
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        // Each place accepts one kind only: a digit at index 8 fails, and so does a hyphen at
        // index 9.
        if (hyphenPlace ? c != QLatin1Char('-') : !hex)
            wrongType(key);
    }
    // QUuid reads the nil UUID as null too, which is still a valid identity.
    return QUuid::fromString(text);
}

QByteArray compactEscapingSlashes(const QJsonObject& object)
{
    // Outside strings compact JSON holds no "/", so every one is inside a string.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // {"p":"/a"} becomes {"p":"\/a"}. A JSON reader gets the same value from both, but the bytes
    // differ from Qt's own compact output, which matters wherever bytes are compared or hashed.
    bytes.replace("/", "\\/");
    return bytes;
}

} // namespace Json
