#pragma once

#include <QString>

// Where the application keeps its files. Reading a path never creates it.
namespace Paths {

// $XDG_DATA_HOME (default ~/.local/share).
QString dataHome();
// $XDG_CONFIG_HOME (default ~/.config).
QString configHome();
// The data folder "Enlumo" below dataHome().
QString dataDirectory();
// The container shared by the application, the widget program and the updater.
QString groupContainer();
// The settings file $XDG_CONFIG_HOME/Enlumo/Enlumo.ini.
QString settingsFile();

} // namespace Paths
