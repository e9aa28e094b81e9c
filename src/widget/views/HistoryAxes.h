#pragma once

#include "services/snapshot/PowerDay.h"

#include <QList>

class QChart;

// The x axis of both history widgets over the shown days (Brussels
// midnights, marks every 3 or 7 days), the kWh axis on the trailing edge
// and the legend below.
namespace HistoryAxes {

void attach(QChart* chart, const QList<PowerDay>& shown, int days, double highest);

} // namespace HistoryAxes
