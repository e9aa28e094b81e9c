#pragma once

#include "SupplyCategory.h"

#include <QString>
#include <optional>

// One cost line: one component of one contract in one month.
struct SupplyLine
{
    QString id;    // contract id "|" component id "|" month, ids upper case
    QString month; // "yyyy-MM"
    QString name;
    SupplyCategory category = SupplyCategory::energy;
    double quantity = 0;          // kWh, year share or kVA-years, by the component's kind
    std::optional<double> amount; // €, VAT included; absent when a day had no price

    bool operator==(const SupplyLine&) const = default;
};
