#pragma once

#include "planning/MonthlySummary.h"

#include <QByteArray>

// A monthly report as an A4 document: the title bold, then every line and
// last the creation line, wrapped to the page width and continued on further
// pages. Needs Qt Gui, so it lives beside the pages.
namespace MonthlySummaryPdf {

// The PDF's bytes. Throws MeterError when no document can be made.
QByteArray render(const MonthlySummary& report);

} // namespace MonthlySummaryPdf
