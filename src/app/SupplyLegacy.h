#pragma once

#include "insights/CostPlan.h"
#include "planning/TariffChange.h"
#include "supply/LegacyCostPlan.h"
#include "supply/LegacyTariff.h"

#include <QList>
#include <QMap>
#include <QString>

// The older planning tariffs and insights cost plans as the supply migration
// takes them: supply sits below both and reads only these plain values.
namespace SupplyLegacy {

QList<LegacyTariff> tariffs(const QList<TariffChange>& tariffs);
QMap<QString, LegacyCostPlan> plans(const QMap<QString, CostPlan>& plans);

} // namespace SupplyLegacy
