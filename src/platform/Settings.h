#pragma once

#include <QSettings>
#include <memory>

// The application's settings, one INI file under $XDG_CONFIG_HOME.
namespace Settings {

// A fresh handle on the settings file; handles share the file and see each
// other's writes after sync().
std::unique_ptr<QSettings> open();

// A handle on another INI file of the program. What a write that was killed
// left of it (its lock file, its temporary copy) is removed first; the file
// itself is always one whole version, as QSettings replaces it atomically.
std::unique_ptr<QSettings> openFile(const QString& path);

} // namespace Settings
