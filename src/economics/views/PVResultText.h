#pragma once

#include "economics/PVGap.h"
#include "economics/PVResult.h"

#include <QString>
#include <QStringList>

// The texts of a plant's valuation as the PV economics page shows them.
namespace PVResultText {

// One line per calendar year of the points, earliest first:
// "2024: 1.234,56 € · nur bewertete Tage".
QStringList yearLines(const PVResult& result);

// "2024-03-01 bis 2024-03-04 · 4 Tage (einschließlich)".
QString gapHeadline(const PVGap& gap);

// kWh with exactly one fraction digit.
QString energy(double kWh);

} // namespace PVResultText
