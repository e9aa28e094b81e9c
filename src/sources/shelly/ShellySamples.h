#pragma once

#include "ShellySample.h"

#include <QDateTime>
#include <QString>

// What is derived from a Shelly sample beyond its stored form.
namespace ShellySamples {

// device/channel/received as "yyyy-MM-ddTHH:mm:ssZ" (UTC, whole seconds):
// two readings of a channel within one second share it.
QString id(const ShellySample& sample);

// Taken at most 180 s before now and at most 5 s after it, both inclusive.
bool fresh(const ShellySample& sample, const QDateTime& now);

// The German text of a device warning code (exact, case-sensitive match).
QString warning(const QString& code);

} // namespace ShellySamples
