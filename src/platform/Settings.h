#pragma once

#include <QSettings>
#include <memory>

// The application's settings, one INI file under $XDG_CONFIG_HOME.
namespace Settings {

// A fresh handle on the settings file; handles share the file and see each
// other's writes after sync().
std::unique_ptr<QSettings> open();

} // namespace Settings
