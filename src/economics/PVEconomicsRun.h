#pragma once

#include "AnnualCOCITER.h"
#include "PVFerraris.h"
#include "PVInvestment.h"
#include "PVPersonalTariff.h"
#include "PVResult.h"
#include "feeds/EnergyRow.h"
#include "meter/MeterReading.h"
#include "supply/SupplyConfig.h"
#include "supply/SupplyIndex.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// Everything one valuation of both plants reads, copied from the stores on
// the GUI thread so the valuation can run anywhere.
struct PVEconomicsInputs
{
    QList<MeterReading> starts;   // official readings that open billing periods
    QList<MeterReading> readings; // the user's meter readings
    QList<EnergyRow> rows;
    QList<PVInvestment> plants; // stored order
    QDateTime reportingEnd;     // Brussels midnight of the last valued day
    QList<SupplyIndex> indexes;
    std::optional<AnnualCOCITER> annual;
    QList<PVPersonalTariff> personal;
    SupplyConfig config;
    QString today; // day key of the run's start, for the series check
};

struct PVEconomicsOutput
{
    QMap<QString, PVResult> results; // by plant id
    QList<PVFerrarisPeriod> periods;
};

namespace PVEconomicsRun {

// The Ferraris periods first, then each plant on its path; throws the first
// failure (MeterError with its sentence) and hands back nothing partial.
PVEconomicsOutput compute(const PVEconomicsInputs& inputs);

} // namespace PVEconomicsRun
