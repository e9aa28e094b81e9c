#pragma once

#include <QString>

// Start at login through the desktop's autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/enlumo.desktop. The file is the whole state;
// there is no approval step.
namespace Autostart {

// $XDG_CONFIG_HOME/autostart
QString folder();
// folder() + "/enlumo.desktop"
QString entryPath();

// The entry exists and does not say Hidden=true.
bool enabled();

// On: writes the entry atomically from the application's desktop entry, its
// Exec the given program, quoted. Off: removes the entry (an absent one is
// fine). Throws FileError.
void setEnabled(bool on, const QString& program);

// The Exec value that starts `program`: quoted and escaped by the
// desktop-entry rules.
QString execValue(const QString& program);

// Opens the autostart folder in the file manager (creating it first);
// false when nothing could be started.
bool openSettings();

} // namespace Autostart
