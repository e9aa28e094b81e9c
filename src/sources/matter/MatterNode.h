#pragma once

#include "core/ExactJson.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

// A device commissioned onto our own fabric.
struct MatterNode
{
    std::uint64_t id = 0; // the operational node identifier
    QString name;
    QDateTime added; // when its commissioning was requested

    ExactJson::Value toJson() const;
    // Throws DataError for a missing key or a value of the wrong type.
    static MatterNode fromJson(const ExactJson::Value& json);

    bool operator==(const MatterNode&) const = default;
};
