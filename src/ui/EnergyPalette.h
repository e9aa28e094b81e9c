#pragma once

#include <QColor>

// The chart colours every page uses for the plants, generation, consumption
// and the wallboxes (sRGB, opaque).
namespace EnergyPalette {

const QColor& house();       // PV Haus
const QColor& studio();      // PV Atelier
const QColor& generation();  // total PV generation
const QColor& consumption(); // consumption, grid import
const QColor& wallbox();     // wallbox charging

} // namespace EnergyPalette
