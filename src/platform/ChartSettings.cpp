/*
 * Gives typed access to three chart settings stored in ObservedSettings. Getters pass a default
 * along with the key, and setters hand their values on without a range check; no copy is kept
 * here.
 */
#include "ChartSettings.h"

#include "ObservedSettings.h"

namespace ChartSettings {

QStringList keys()
{
    return {presentationKey, lineWidthKey, barWidthKey};
}

QString presentation()
{
    return ObservedSettings::shared().value(presentationKey, lines).toString();
}

bool drawsBars()
{
    return presentation() == bars;
}

double lineWidth()
{
    return ObservedSettings::shared().number(lineWidthKey, defaultLineWidth);
}

double barWidth()
{
    return ObservedSettings::shared().number(barWidthKey, defaultBarWidth);
}

void setPresentation(const QString& value)
{
    ObservedSettings::shared().setValue(presentationKey, value);
}

void setLineWidth(double points)
{
    ObservedSettings::shared().setValue(lineWidthKey, points);
}

void setBarWidth(double ratio)
{
    ObservedSettings::shared().setValue(barWidthKey, ratio);
}

void reset()
{
    // The defaults are stored as ordinary values and the keys stay, so changing the constants
    // later does not affect settings that were reset before.
    setPresentation(lines);
    setLineWidth(defaultLineWidth);
    setBarWidth(defaultBarWidth);
}

} // namespace ChartSettings
