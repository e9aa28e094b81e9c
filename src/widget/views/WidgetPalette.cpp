/*
 * Forwards each colour by reference to EnergyPalette, so a change there reaches the widgets too;
 * secondary() is its neutral colour and green() its positive one.
 */
#include "WidgetPalette.h"

#include "ui/EnergyPalette.h"

namespace WidgetPalette {

const QColor& house()
{
    return EnergyPalette::house();
}

const QColor& studio()
{
    return EnergyPalette::studio();
}

const QColor& generation()
{
    return EnergyPalette::generation();
}

const QColor& wallbox()
{
    return EnergyPalette::wallbox();
}

const QColor& secondary()
{
    return EnergyPalette::neutral();
}

const QColor& green()
{
    return EnergyPalette::positive();
}

} // namespace WidgetPalette
