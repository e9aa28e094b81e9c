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

// Reads a fixture file below tests/ (path relative to the tests folder).
QByteArray fixture(const QString& relativePath);

} // namespace TestSupport
