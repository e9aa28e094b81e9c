#pragma once

#include <QJsonObject>
#include <QString>

// The prices and payments of one period, kept under the day key it starts on.
struct CostPlan
{
    bool enabled = false;
    double price = 0;     // EUR per kWh drawn from the grid
    double feedPrice = 0; // EUR per kWh fed into the grid
    double monthlyBase = 0;
    double monthlyAdvance = 0;
    double paid = 0; // EUR paid in the period
    QString note;

    bool operator==(const CostPlan&) const = default;

    QJsonObject toJson() const;
    // Every key is required; a missing key or another type throws DataError.
    static CostPlan fromJson(const QJsonObject& object);
};
