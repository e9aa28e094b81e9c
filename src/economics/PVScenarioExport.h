#pragma once

#include "PVScenario.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A plant's lifetime scenarios as an export file.
namespace PVScenarioExport {

// "JSON": the scenarios themselves; "HTML": a page with the table of inputs
// and results; any other format name: that table as CSV. Every scenario is
// checked first, in every format; the first failure throws and nothing is
// produced.
QByteArray data(const QList<PVScenario>& scenarios, const QString& format);

} // namespace PVScenarioExport
