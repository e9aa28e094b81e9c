/*
 * Reads and writes three chart values through the shared ObservedSettings and keeps no copy, so
 * each getter asks the store anew.
 */
#include "OverviewChartSettings.h"

#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"

namespace OverviewChartSettings {

QStringList keys()
{
    return {heightKey, pointsKey, gridKey};
}

double height()
{
    return ObservedSettings::shared().number(heightKey, defaultHeight);
}

bool points()
{
    return ObservedSettings::shared().flag(pointsKey, false);
}

bool grid()
{
    return ObservedSettings::shared().flag(gridKey, true);
}

void setHeight(double points)
{
    ObservedSettings::shared().setValue(heightKey, points);
}

void setPoints(bool shown)
{
    ObservedSettings::shared().setValue(pointsKey, shown);
}

void setGrid(bool shown)
{
    ObservedSettings::shared().setValue(gridKey, shown);
}

void reset()
{
    ChartSettings::reset();
    // The defaults are written as values and the keys stay; they have to match the fallbacks in
    // the getters.
    setHeight(defaultHeight);
    setPoints(false);
    setGrid(true);
}

} // namespace OverviewChartSettings
