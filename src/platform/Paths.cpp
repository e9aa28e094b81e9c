/*
 * Builds the application's paths from the XDG variables, asked anew on each call, with defaults
 * below the home folder.
 */
#include "Paths.h"

#include <QDir>

namespace {

QString xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid by the XDG rules and are ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

} // namespace

namespace Paths {

QString dataHome()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

QString configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

QString dataDirectory()
{
    return dataHome() + QStringLiteral("/Enlumo");
}

QString groupContainer()
{
    return dataHome() + QStringLiteral("/be.zq4.Enlumo.group");
}

QString settingsFile()
{
    return configHome() + QStringLiteral("/Enlumo/Enlumo.ini");
}

} // namespace Paths
