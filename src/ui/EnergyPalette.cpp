/*
 * Holds the colour values behind the palette's accessor functions. A macro writes one function per
 * named colour, and year() picks from a fixed table by position. Callers receive references to
 * constants that live until the program ends, so they may keep them.
 */
#include "EnergyPalette.h"

#include <array>

namespace EnergyPalette {

// Each colour is a static inside its function, built at the first call. It is therefore ready even
// when another file's static initialiser asks for it, which a global QColor would not guarantee.
#define ENLUMO_COLOUR(name, value)                                                                           \
    const QColor& name()                                                                                     \
    {                                                                                                        \
        static const QColor colour = value;                                                                  \
        return colour;                                                                                       \
    }

// The fromRgbF parts run from 0 to 1, the plain QColor parts from 0 to 255. Some colours share a
// value without sharing a definition, as error and consumption do, so changing one leaves the
// other as it was.
ENLUMO_COLOUR(house, QColor::fromRgbF(0.08f, 0.40f, 0.18f))
ENLUMO_COLOUR(studio, QColor::fromRgbF(0.48f, 0.68f, 0.15f))
ENLUMO_COLOUR(generation, QColor::fromRgbF(0.10f, 0.62f, 0.38f))
ENLUMO_COLOUR(consumption, QColor::fromRgbF(0.77f, 0.14f, 0.22f))
ENLUMO_COLOUR(wallbox, QColor::fromRgbF(0.20f, 0.46f, 0.86f))
ENLUMO_COLOUR(deepConsumption, QColor::fromRgbF(0.55f, 0.06f, 0.16f))
ENLUMO_COLOUR(lightConsumption, QColor::fromRgbF(0.92f, 0.30f, 0.34f))
ENLUMO_COLOUR(error, QColor::fromRgbF(0.77f, 0.14f, 0.22f))
ENLUMO_COLOUR(warning, QColor::fromRgbF(0.88f, 0.46f, 0.16f))
ENLUMO_COLOUR(banner, QColor(0xf5, 0x79, 0x00))
ENLUMO_COLOUR(positive, QColor(52, 199, 89))
ENLUMO_COLOUR(sun, QColor(255, 204, 0))
ENLUMO_COLOUR(neutral, QColor(0x8e, 0x8e, 0x93))
ENLUMO_COLOUR(accent, QColor(0x00, 0x7a, 0xff))
ENLUMO_COLOUR(purple, QColor(0xaf, 0x52, 0xde))
ENLUMO_COLOUR(solarStart, QColor::fromRgbF(0.035f, 0.22f, 0.17f))
ENLUMO_COLOUR(solarEnd, QColor::fromRgbF(0.07f, 0.39f, 0.27f))
ENLUMO_COLOUR(solarHouse, QColor::fromRgbF(0.39f, 0.90f, 0.63f))
ENLUMO_COLOUR(solarStudio, QColor::fromRgbF(0.75f, 0.91f, 0.40f))
ENLUMO_COLOUR(onSolar, QColor(Qt::white))
ENLUMO_COLOUR(gti, QColor::fromRgbF(0.20f, 0.50f, 0.35f))
ENLUMO_COLOUR(summaryFusion, QColor::fromRgbF(0.86f, 0.31f, 0.10f))
ENLUMO_COLOUR(summaryAI, QColor::fromRgbF(0.05f, 0.57f, 0.43f))
ENLUMO_COLOUR(summaryGTI, QColor::fromRgbF(0.16f, 0.49f, 0.85f))
ENLUMO_COLOUR(summaryHybrid, QColor::fromRgbF(0.44f, 0.52f, 0.48f))
ENLUMO_COLOUR(paper, QColor(Qt::white))
ENLUMO_COLOUR(ink, QColor(0x1d, 0x1d, 0x1f))
ENLUMO_COLOUR(secondaryInk, QColor(0x6e, 0x6e, 0x73))
ENLUMO_COLOUR(axisLine, QColor(0xb0, 0xb0, 0xb5))
ENLUMO_COLOUR(gridLine, QColor(0xe2, 0xe2, 0xe6))
ENLUMO_COLOUR(minorGridLine, QColor(0xf0, 0xf0, 0xf2))

#undef ENLUMO_COLOUR

const QColor& year(qsizetype index)
{
    // The order decides which year gets which colour; inserting an entry shifts all later years.
    // Adding one also moves the point where the colours repeat.
    static const std::array<QColor, 8> years{
        QColor::fromRgbF(0.55f, 0.60f, 0.65f), QColor::fromRgbF(0.38f, 0.55f, 0.80f),
        QColor::fromRgbF(0.86f, 0.55f, 0.20f), QColor::fromRgbF(0.10f, 0.62f, 0.38f),
        QColor::fromRgbF(0.70f, 0.25f, 0.55f), QColor::fromRgbF(0.77f, 0.14f, 0.22f),
        QColor::fromRgbF(0.25f, 0.40f, 0.25f), QColor::fromRgbF(0.95f, 0.40f, 0.40f),
    };
    // Index 9 gives 9 % 8 = 1, the second colour. The index must be zero or greater, because the
    // remainder of a negative number is negative.
    return years[size_t(index % qsizetype(years.size()))];
}

} // namespace EnergyPalette
