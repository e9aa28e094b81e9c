/*
 * Reads and writes the meter chart's stored choices. Getters take one key from the shared
 * ObservedSettings together with the default for a value not yet stored, and setters write to the
 * same key. Nothing is cached here, so a getter reflects the settings at the moment of the call.
 * Tones are indexes that the colour functions turn into palette colours, so a name list and its
 * colour list must keep the same order.
 */
#include "MeterChartSettings.h"

#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"

#include <algorithm>
#include <cmath>

namespace {

ObservedSettings& settings()
{
    return ObservedSettings::shared();
}

// Turns whatever number is stored into a usable index: it is clamped to 0 to 2 and then cut to a
// whole number, so 1.9 gives 1 and 7 gives 2.
int tone(const QString& key)
{
    const double stored = settings().number(key, 0);
    // std::clamp lets NaN through, and converting NaN to int is undefined, so it has to be caught
    // first.
    if (!std::isfinite(stored))
        return 0;
    return int(std::clamp(stored, 0.0, 2.0));
}

// Clamps once more because a caller may pass a tone that did not come from tone(). The list must
// not be empty.
QColor pick(const QList<QColor>& colors, int tone)
{
    return colors[std::clamp(tone, 0, int(colors.size()) - 1)];
}

} // namespace

namespace MeterChartSettings {

QStringList keys()
{
    return QStringList{modeKey,    pointsKey,     gridKey,       zeroKey,       heightKey,
                       steppedKey, importToneKey, exportToneKey, counterToneKey} +
           ChartSettings::keys();
}

QString mode()
{
    return settings().value(modeKey, netBalance).toString();
}

bool showsCounter()
{
    return mode() == counter;
}

bool points()
{
    return settings().flag(pointsKey, true);
}

bool grid()
{
    return settings().flag(gridKey, true);
}

bool includeZero()
{
    return settings().flag(zeroKey, true);
}

double height()
{
    return settings().number(heightKey, 180.0);
}

bool stepped()
{
    return settings().flag(steppedKey, false);
}

int importTone()
{
    return tone(importToneKey);
}

int exportTone()
{
    return tone(exportToneKey);
}

int counterTone()
{
    return tone(counterToneKey);
}

void setMode(const QString& mode)
{
    settings().setValue(modeKey, mode);
}

void setPoints(bool on)
{
    settings().setValue(pointsKey, on);
}

void setGrid(bool on)
{
    settings().setValue(gridKey, on);
}

void setIncludeZero(bool on)
{
    settings().setValue(zeroKey, on);
}

void setHeight(double points)
{
    settings().setValue(heightKey, points);
}

void setStepped(bool on)
{
    settings().setValue(steppedKey, on);
}

void setImportTone(int tone)
{
    settings().setValue(importToneKey, tone);
}

void setExportTone(int tone)
{
    settings().setValue(exportToneKey, tone);
}

void setCounterTone(int tone)
{
    settings().setValue(counterToneKey, tone);
}

// Writes the defaults as explicit values. They repeat the fallbacks in the getters above, such as
// 180.0 for the height, so a changed default has to be changed in both places.
void reset()
{
    setMode(netBalance);
    ChartSettings::setPresentation(ChartSettings::lines);
    setPoints(true);
    setGrid(true);
    setIncludeZero(true);
    setHeight(180.0);
    ChartSettings::setLineWidth(ChartSettings::defaultLineWidth);
    setStepped(false);
    setImportTone(0);
    setExportTone(0);
    setCounterTone(0);
}

QStringList importToneNames()
{
    return {QStringLiteral("Rot"), QStringLiteral("Dunkelrot"), QStringLiteral("Hellrot")};
}

QStringList exportToneNames()
{
    return {QStringLiteral("Smaragdgrün"), QStringLiteral("Dunkelgrün"), QStringLiteral("Hellgrün")};
}

QStringList counterToneNames()
{
    return {QStringLiteral("Neutral"), QStringLiteral("Blau"), QStringLiteral("Violett")};
}

QColor importColor(int tone)
{
    return pick(
        {EnergyPalette::consumption(), EnergyPalette::deepConsumption(), EnergyPalette::lightConsumption()},
        tone);
}

QColor exportColor(int tone)
{
    return pick({EnergyPalette::generation(), EnergyPalette::house(), EnergyPalette::studio()}, tone);
}

QColor counterColor(int tone)
{
    // The desktop's secondary grey, blue and purple.
    return pick({EnergyPalette::neutral(), EnergyPalette::accent(), EnergyPalette::purple()}, tone);
}

} // namespace MeterChartSettings
