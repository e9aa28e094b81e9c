/*
 * Turns an optional number into display text, with a dash for absence.
 */
#include "PlanningText.h"

#include "core/Dates.h"

namespace PlanningText {

QString n(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("—");
    return Dates::locale().toString(*value, 'f', 2);
}

} // namespace PlanningText
