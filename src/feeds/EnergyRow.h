#pragma once

#include <QDate>
#include <QJsonObject>
#include <optional>

// One Brussels calendar day of merged feed figures, or after aggregation one
// period starting on `date`. A value no feed reported stays absent, never 0.
struct EnergyRow
{
    QDate date{};
    std::optional<double> house{};   // kWh, PV Haus
    std::optional<double> studio{};  // kWh, PV Atelier
    std::optional<double> wallbox{}; // kWh, both wallboxes; absent outside their covered days
    int days = 0;                    // daily rows contained
    int houseDays = 0;               // of those, days with a house value
    int studioDays = 0;              // of those, days with a studio value

    const QDate& id() const { return date; }

    // Absent only when both plants are; a missing plant counts 0 otherwise.
    std::optional<double> generation() const;
    // generation minus wallbox; may be negative.
    std::optional<double> balance() const;
    // Every contained day has both plant values.
    bool complete() const { return houseDays == days && studioDays == days; }

    // "date" is the day's Brussels midnight in ISO 8601 (UTC, whole seconds);
    // absent energy values are left out. Decoding throws DataError.
    QJsonObject toJson() const;
    static EnergyRow fromJson(const QJsonObject& object);

    bool operator==(const EnergyRow&) const = default;
};
