#pragma once

#include "HomeAppliance.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <optional>

// The state of the household's Home Connect appliances.
struct HomeSnapshot
{
    std::optional<QDateTime> generated;
    QList<HomeAppliance> appliances; // document order, duplicates removed
    bool offline = false;

    // Throws JsonError for bytes that are not JSON, else DataError.
    static HomeSnapshot decode(const QByteArray& bytes);

    bool current(const QDateTime& at) const;

    QJsonObject toJson() const;
    static HomeSnapshot fromJson(const QJsonObject& object);

    bool operator==(const HomeSnapshot&) const = default;
};
