#pragma once

#include "PVGap.h"
#include "PVReturn.h"

#include <QList>
#include <QString>
#include <optional>

// The day-by-day valuation of one plant.
struct PVResult
{
    QList<PVReturn> points; // commissioning day through the end day
    int missingDays = 0;    // without generation or without price, or both
    int missingGenerationDays = 0;
    int missingTariffDays = 0;
    int valuedDays = 0;
    int assumedDays = 0;       // valued at an assumed price
    double knownEnergy = 0;    // kWh on all days with a generation value
    double unvaluedEnergy = 0; // kWh on days with generation but no price
    QList<PVGap> gaps;         // in day order
    bool ferrarisUnresolved = false;
    double ferrarisReduction = 0;
    std::optional<QString> payback; // first day whose balance is 0 or more

    double income() const;
    double cost() const;

    bool operator==(const PVResult&) const = default;
};
