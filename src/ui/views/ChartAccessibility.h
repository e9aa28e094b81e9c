#pragma once

#include "ui/ChartDescription.h"

class QWidget;

namespace ChartAccessibility {

// Tells assistive technology what the chart shows: its title as the
// accessible name, the axes, series and the count of missing values as its
// description. Call again whenever the chart redraws.
void describe(QWidget* chart, const EnergyChartAccessibility& data);

} // namespace ChartAccessibility
