#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Reading and writing helpers shared by the planning files' records.
namespace PlanningJson {

[[noreturn]] void wrongType(const QString& key);

// An array whose elements are all objects.
QJsonArray requireObjects(const QJsonObject& object, const QString& key);

} // namespace PlanningJson
