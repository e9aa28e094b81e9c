#pragma once

#include "core/ExactJson.h"

#include <QDateTime>

// One measured value (W or kWh) and when its report was processed.
struct MatterValue
{
    double value = 0;
    QDateTime received;

    // From 5 s before `received` to 180 s after it, both limits included.
    bool isFresh(const QDateTime& at) const;

    ExactJson::Value toJson() const;
    // Throws DataError for a missing key or a value of the wrong type.
    static MatterValue fromJson(const ExactJson::Value& json);

    bool operator==(const MatterValue&) const = default;
};
