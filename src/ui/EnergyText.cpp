/*
 * Rounds a kWh figure to one decimal for display.
 */
#include "EnergyText.h"

#include "core/Dates.h"

QString energy(std::optional<double> kilowattHours)
{
    if (!kilowattHours)
        return QStringLiteral("—");
    return Dates::locale().toString(*kilowattHours, 'f', 1);
}
