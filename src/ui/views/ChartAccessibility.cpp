/*
 * Builds the description once from the chart's data and sets it on the widget, replacing the
 * earlier texts.
 */
#include "ChartAccessibility.h"

#include <QWidget>

namespace ChartAccessibility {

void describe(QWidget* chart, const EnergyChartAccessibility& data)
{
    const ChartDescription description = data.makeChartDescriptor();
    chart->setAccessibleName(description.title);
    chart->setAccessibleDescription(description.text());
}

} // namespace ChartAccessibility
