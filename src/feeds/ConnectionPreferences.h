#pragma once

#include "ConnectionSettings.h"
#include "Source.h"

// The connection settings in force for the whole process. Read from any
// thread; readers see the old or the new settings as a whole.
namespace ConnectionPreferences {

ConnectionSettings current();
// Validates outside the lock, then installs; on failure nothing changes.
void install(const ConnectionSettings& settings);
// The override for key when one is installed and parses, else fallback.
QUrl url(const QString& key, const QUrl& fallback);
// A feed's address in force: the user's override, else its default. Read anew
// on every call so a newly installed override takes effect at once.
QUrl url(Source source);

// The launch step: installs "connections.json" of the data folder when the
// file exists. Returns what the start-up message gets appended: empty, or
// " Verbindungsangaben konnten nicht geladen werden: " and the reason, in
// which case the settings in force stay as they were.
QString installFromFile(const QString& directory);

} // namespace ConnectionPreferences
