#pragma once

#include <QColor>

// Every colour the pages, charts and exports use (sRGB, opaque): the plants,
// generation, consumption and the wallboxes, and the few signal and print
// colours around them. No page writes a colour of its own.
namespace EnergyPalette {

const QColor& house();       // PV Haus
const QColor& studio();      // PV Atelier
const QColor& generation();  // total PV generation
const QColor& consumption(); // consumption, grid import
const QColor& wallbox();     // wallbox charging

const QColor& deepConsumption();  // a darker import tone
const QColor& lightConsumption(); // a lighter import tone

const QColor& error();    // texts of failures and destructive actions
const QColor& warning();  // sources that are not up to date
const QColor& banner();   // the desktop's orange for banners
const QColor& positive(); // a value that is fine (dashboard)
const QColor& sun();      // sunshine (dashboard)
const QColor& neutral();  // the desktop's secondary grey
const QColor& accent();   // the desktop's blue
const QColor& purple();   // the desktop's purple

// The solar tile of the dashboard: its gradient, the plants' bright tones
// on it, and its white text.
const QColor& solarStart();
const QColor& solarEnd();
const QColor& solarHouse();
const QColor& solarStudio();
const QColor& onSolar();

// The colour of the index-th year of a comparison; from the first again after eight.
const QColor& year(qsizetype index);

// The forecast's physical irradiance model in the outlook chart.
const QColor& gti();
// The day summary's models; the Fusion orange also marks its band.
const QColor& summaryFusion();
const QColor& summaryAI();
const QColor& summaryGTI();
const QColor& summaryHybrid();

// Charts and pages as they are printed or exported: on white paper.
const QColor& paper();
const QColor& ink();
const QColor& secondaryInk();
const QColor& axisLine();
const QColor& gridLine();
const QColor& minorGridLine();

} // namespace EnergyPalette
