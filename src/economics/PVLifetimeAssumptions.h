#pragma once

#include "OrderedJsonObject.h"

#include <QJsonObject>
#include <optional>

// What the lifetime arithmetic of a plant or scenario assumes.
struct PVLifetimeAssumptions
{
    int years = 20;                     // service life
    double discountPercent = 0;         // real interest, % per year
    double degradationPercent = 0.5;    // yearly loss of yield, %
    std::optional<double> firstYearKWh; // expected generation of the first year
    double replacementCost = 0;         // one-time replacement (the inverter), €
    int replacementYear = 12;           // service year at whose end it falls

    // Throws MeterError with the sentence of the first rule broken.
    void validate() const;

    // Fields in declaration order; "firstYearKWh" only when present.
    OrderedJsonObject toJson() const;
    // Every required key present with its type, or DataError; no checks.
    static PVLifetimeAssumptions fromJson(const QJsonObject& object);

    bool operator==(const PVLifetimeAssumptions&) const = default;
};
