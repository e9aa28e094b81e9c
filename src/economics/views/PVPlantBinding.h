#pragma once

#include "economics/PVInvestment.h"

#include <QString>
#include <functional>

class PVInvestmentStore;

// A plant record owned elsewhere, read and written whole: an entry of the
// investment store, or a record made up from a scenario.
struct PVPlantBinding
{
    std::function<PVInvestment()> get;
    std::function<void(const PVInvestment&)> set;

    // The store's plant with this id; a write replaces that entry and
    // changes nothing when the store has no such plant.
    static PVPlantBinding inStore(PVInvestmentStore& store, const QString& id);
};
