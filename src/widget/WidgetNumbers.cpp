/*
 * Formats energy amounts, keeping an absent value distinct from a measured zero.
 */
#include "WidgetNumbers.h"

#include "core/Dates.h"

QString kwh(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("—");
    return Dates::locale().toString(*value, 'f', 1) + QStringLiteral(" kWh");
}
