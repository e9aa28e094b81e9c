#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// Strict reading of outside JSON, shared by every decoder.
namespace Json {

// Parses a document whose top level is an object or an array; anything else
// throws JsonError with the reader's complaint.
QJsonDocument parse(const QByteArray& bytes);

// Parses and requires an object at the top level; an array throws
// DataError::schema(messageWhenNotObject).
QJsonObject parseObject(const QByteArray& bytes, const QString& messageWhenNotObject);

// Parses any JSON value, a bare number, string, true, false or null at the
// top level included; throws JsonError as parse() does.
QJsonValue parseValue(const QByteArray& bytes);

// The number rule of every feed: a JSON number (never a boolean or text),
// finite and not negative.
std::optional<double> number(const QJsonValue& value);
inline std::optional<double> number(const QJsonObject& object, const QString& key)
{
    return number(object.value(key));
}

// A JSON string, or nothing.
std::optional<QString> text(const QJsonValue& value);
inline std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    return text(object.value(key));
}

// Only the JSON boolean true counts; 1 and "true" do not.
inline bool isTrue(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

// An array all of whose elements are objects (an empty array included).
bool isArrayOfObjects(const QJsonValue& value);

// Typed access for our own records: a missing key or a value of another type
// throws DataError naming the key.
QString requireString(const QJsonObject& object, const QString& key);
double requireDouble(const QJsonObject& object, const QString& key);
bool requireBool(const QJsonObject& object, const QString& key);
qint64 requireInteger(const QJsonObject& object, const QString& key);
// A whole JSON number that fits an int.
int requireInt(const QJsonObject& object, const QString& key);
QJsonObject requireObject(const QJsonObject& object, const QString& key);
QJsonArray requireArray(const QJsonObject& object, const QString& key);
// An array whose every element is a string, or an object.
QStringList requireStringArray(const QJsonObject& object, const QString& key);
QList<QJsonObject> requireObjectArray(const QJsonObject& object, const QString& key);
// An ISO 8601 date and time text.
QDateTime requireDate(const QJsonObject& object, const QString& key);
// Absent when the key is missing or null; a value of another type throws.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<double> optionalDouble(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
std::optional<QList<QJsonObject>> optionalObjectArray(const QJsonObject& object, const QString& key);
// A whole number, as requireInteger, or absent when missing or null.
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);

// Canonical upper-case hyphenated text ("6F1C2B9E-3D4A-…").
QString uuidText(const QUuid& id);
// Exactly 36 characters of hexadecimal digits and hyphens in the canonical
// places, in either case; anything else throws DataError naming the key.
QUuid requireUuid(const QJsonObject& object, const QString& key);

// Compact JSON with every "/" inside strings written "\/", as the files that
// other programs read expect.
QByteArray compactEscapingSlashes(const QJsonObject& object);

} // namespace Json
