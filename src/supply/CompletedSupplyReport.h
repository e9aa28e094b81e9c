#pragma once

#include "SupplyResult.h"

#include <QString>
#include <QStringList>
#include <optional>

// The cost of the longest priceable range of completed months of a period.
struct CompletedSupplyReport
{
    SupplyResult result;
    std::optional<QString> through; // exclusive end of the range, a day key
    QStringList notes;              // what was left out, and why

    bool operator==(const CompletedSupplyReport&) const = default;
};
