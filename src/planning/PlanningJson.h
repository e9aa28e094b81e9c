#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// Reading and writing helpers shared by the planning files' records.
namespace PlanningJson {

[[noreturn]] void wrongType(const QString& key);

// Canonical upper-case hyphenated text ("6F1C2B9E-3D4A-…").
QString uuidText(const QUuid& id);
// Exactly 36 characters of hexadecimal digits and hyphens in the canonical
// places, in either case; anything else throws DataError naming the key.
QUuid requireUuid(const QJsonObject& object, const QString& key);
// A whole JSON number that fits an int.
int requireInt(const QJsonObject& object, const QString& key);
// An array whose elements are all objects.
QJsonArray requireObjects(const QJsonObject& object, const QString& key);

} // namespace PlanningJson
