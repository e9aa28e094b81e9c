#pragma once

#include "ActivityEdit.h"
#include "ActivityEnergy.h"
#include "PVComparison.h"
#include "SeasonalScenario.h"
#include "feeds/EnergyRow.h"
#include "insights/DeviceSample.h"
#include "meter/MeterReading.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The planning arithmetic; all calendar work in Brussels. Nothing here fails:
// input that allows no result gives an empty or neutral one.
namespace PlanningMath {

// Every year of the rows up to the year of `through`, newest first, each from
// 1 January up to (excluding) the month and day of `through`; 29 February
// becomes 28 February in a common year.
QList<PVComparison> comparison(const QList<EnergyRow>& rows, const QDateTime& through);

// The meter balance one year after `start`, projected from the daily
// consumption of each earlier year; newest pattern year first. Empty when
// `latest` is not after `start`, a meter was changed in between, or `latest`
// lies a year or more after `start`.
QList<SeasonalScenario> seasonal(const MeterReading& start, const MeterReading& latest,
                                 const QList<MeterReading>& readings);

// Energy of the edit's device inside its window, integrated over the linear
// interpolation between neighbouring samples no further apart than their gap
// limits.
ActivityEnergy activity(const ActivityEdit& edit, const QList<DeviceSample>& samples);

// The German category of a source's error message.
QString diagnostic(const QString& message);

} // namespace PlanningMath
