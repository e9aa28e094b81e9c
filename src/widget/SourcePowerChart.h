#pragma once

#include "WidgetKind.h"
#include "services/snapshot/PowerSource.h"

#include <QList>
#include <QString>

// The strongest measuring points now: those with a value, by magnitude,
// equal magnitudes in snapshot order.
namespace SourcePowerChart {

// 12 in the large size, 6 otherwise.
int limit(WidgetFamily family);
QList<PowerSource> strongest(const QList<PowerSource>& sources, WidgetFamily family);
// "11.000 W", "-3.200 W", "40 W · alt".
QString annotation(const PowerSource& source);

} // namespace SourcePowerChart
