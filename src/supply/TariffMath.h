#pragma once

#include "CompletedSupplyReport.h"
#include "SupplyAllocation.h"
#include "SupplyConfig.h"
#include "SupplyResult.h"
#include "meter/MeterReading.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The supply-cost arithmetic: pure functions over plain values, callable from
// any thread. Nothing here throws; gaps become issues, notes or absent values.
namespace TariffMath {

// Prices the days from `from` up to the day before `to` (day keys) under the
// configuration's active contracts; the readings of `from` and `to` give the
// balance unless a finite `scenarioSaldo` replaces it.
SupplyResult calculate(const QString& from, const QString& to, const QList<MeterReading>& readings,
                       const SupplyConfig& config, const QList<SupplyIndex>& indexes, SupplyAllocation method,
                       std::optional<double> scenarioSaldo);

// The longest range of completed months from `from` on that can be priced,
// with notes on what was left out; `today` is a day key.
CompletedSupplyReport completed(const QString& from, const QString& to, const QList<MeterReading>& readings,
                                const SupplyConfig& config, const QList<SupplyIndex>& indexes,
                                SupplyAllocation method, const QString& today);

// The sum over the days from start up to the day before end of the month's
// weight ÷ the month's days; 0 for an empty range, absent when a month has
// no weight.
std::optional<double> profileSum(QDate start, QDate end, const QMap<QString, double>& weights);

// The gross price of one more kWh drawn on `day`, € per kWh; absent when the
// configuration or the months fail their checks or any rate is missing.
std::optional<double> marginal(const QString& day, const SupplyConfig& config,
                               const QList<SupplyIndex>& indexes);
// marginal() split for callers that price many days: the checks once, then
// each day without them (same answers).
bool marginalInputsValid(const SupplyConfig& config, const QList<SupplyIndex>& indexes);
std::optional<double> checkedMarginal(const QString& day, const SupplyConfig& config,
                                      const QList<SupplyIndex>& indexes);

} // namespace TariffMath
