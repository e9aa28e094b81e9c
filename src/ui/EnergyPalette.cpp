#include "EnergyPalette.h"

namespace EnergyPalette {

const QColor& house()
{
    static const QColor colour = QColor::fromRgbF(0.08f, 0.40f, 0.18f);
    return colour;
}

const QColor& studio()
{
    static const QColor colour = QColor::fromRgbF(0.48f, 0.68f, 0.15f);
    return colour;
}

const QColor& generation()
{
    static const QColor colour = QColor::fromRgbF(0.10f, 0.62f, 0.38f);
    return colour;
}

const QColor& consumption()
{
    static const QColor colour = QColor::fromRgbF(0.77f, 0.14f, 0.22f);
    return colour;
}

const QColor& wallbox()
{
    static const QColor colour = QColor::fromRgbF(0.20f, 0.46f, 0.86f);
    return colour;
}

} // namespace EnergyPalette
