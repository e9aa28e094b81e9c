#include "Settings.h"

#include "Paths.h"

namespace Settings {

std::unique_ptr<QSettings> open()
{
    // An explicit file name, so the location follows XDG_CONFIG_HOME even when
    // it changes during the process (tests do that).
    return std::make_unique<QSettings>(Paths::settingsFile(), QSettings::IniFormat);
}

} // namespace Settings
