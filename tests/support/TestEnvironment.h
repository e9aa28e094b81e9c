#pragma once

#include <QString>

// Every test process runs with HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_CACHE_HOME below a temporary folder of its own, so nothing touches the
// real user's files.
namespace TestSupport {

// The temporary root of this process.
QString sandboxRoot();

// Points HOME and the XDG folders at a new, empty folder below the sandbox and
// returns it; for tests that need a clean data folder.
QString useFreshHome();

// Whether this process, run as root, has a mount namespace of its own (made
// before any thread started), in which a test may mount without being seen.
bool privateMounts();

// Reads a fixture file below tests/ (path relative to the tests folder).
QByteArray fixture(const QString& relativePath);

} // namespace TestSupport
