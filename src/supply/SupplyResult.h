#pragma once

#include "SupplyLine.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The cost of one period: its lines, what is missing, the net balance and the
// consumption per month. A result with issues is no complete cost.
struct SupplyResult
{
    QList<SupplyLine> lines;
    QStringList issues;
    std::optional<double> saldo;     // kWh, positive is net consumption
    QMap<QString, double> allocated; // month key → kWh of the positive balance

    // The sum of the amounts in line order; absent with any issue, without
    // lines, with a line without amount, or when the sum is not finite.
    std::optional<double> total() const;
    // € per kWh of balance; absent below the threshold.
    std::optional<double> perSaldo(double threshold) const;
    // € per kWh consumed; absent for no or no positive consumption.
    std::optional<double> perConsumption(std::optional<double> consumption) const;

    bool operator==(const SupplyResult&) const = default;
};
