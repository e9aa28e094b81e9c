#pragma once

#include "AnnualCOCITER.h"
#include "PVInvestment.h"
#include "PVPersonalTariff.h"
#include "PVResult.h"
#include "feeds/EnergyRow.h"
#include "supply/SupplyConfig.h"

#include <QDateTime>
#include <QList>

// The day-by-day valuation of one plant's generation, from its commissioning
// day through the Brussels day that contains `through`. Pure functions; a
// failure throws MeterError and leaves nothing behind.
namespace PVEconomics {

// Brussels midnight of the last day of the month before the one `asOf` falls in.
QDateTime completedMonthEnd(const QDateTime& asOf);

// Priced by the supply contracts, else the plant's fallback price (assumed).
PVResult calculate(const PVInvestment& plant, const QList<EnergyRow>& rows, const SupplyConfig& config,
                   const QList<SupplyIndex>& indexes, const QDateTime& through);

// Priced by a confirmed personal card, else the annual model (assumed).
// `annual` is the model as resolved for the current series.
PVResult calculate(const PVInvestment& plant, const QList<EnergyRow>& rows, const AnnualCOCITER& annual,
                   const QList<PVPersonalTariff>& personal, const QList<SupplyIndex>& indexes,
                   const QDateTime& through);

} // namespace PVEconomics
