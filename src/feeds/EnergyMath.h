#pragma once

#include "EnergyRow.h"
#include "Reading.h"
#include "Resolution.h"
#include "Source.h"

#include <QList>
#include <QString>
#include <map>
#include <optional>

// Merging feed readings into daily rows, grouping, sums and the rows' CSV.
// Pure functions; safe on any thread.
namespace EnergyMath {

using Readings = std::map<Source, Reading>;

// One row per Brussels day, without gaps, from the earliest to the latest day
// any reading knows (coverage ends included). The wallbox value is the sum of
// the retired wallbox and the car-charger history, 0 on uncharged days inside
// their covered span and absent outside it.
QList<EnergyRow> rows(const Readings& readings);

// One row per period, sorted by date; `day` returns the rows unchanged. Sums
// stay absent when no row of the period has a value; the counters tell how
// complete they are. Periods cut off by the input hold only the given days.
QList<EnergyRow> aggregate(const QList<EnergyRow>& rows, Resolution resolution);

// The sum of the present values, absent when there is none.
std::optional<double> sum(const QList<std::optional<double>>& values);

// Semicolon-separated rows under a German header, numbers as "%.3f" with a
// decimal comma, absent values as empty fields, lines joined by "\n" without
// one after the last row. With a resolution, the period label is appended as
// the column "Zeitraum".
QString csv(const QList<EnergyRow>& rows, std::optional<Resolution> resolution = std::nullopt);

} // namespace EnergyMath
