#pragma once

#include "ConnectionSettings.h"

// The connection settings in force for the whole process. Read from any
// thread; readers see the old or the new settings as a whole.
namespace ConnectionPreferences {

ConnectionSettings current();
// Validates outside the lock, then installs; on failure nothing changes.
void install(const ConnectionSettings& settings);
// The override for key when one is installed and parses, else fallback.
QUrl url(const QString& key, const QUrl& fallback);

} // namespace ConnectionPreferences
