/*
 * Judges a path purely as text, without touching the disk.
 */
#include "RelativePath.h"

#include <QList>

namespace RelativePath {

bool safe(const QString& path)
{
    if (path.contains(QLatin1Char('\\')) || path.contains(QLatin1Char(':')) || path.contains(QChar(u'\0')))
        return false;
    // An empty path gives one empty component and fails, and "a//b" fails on its middle one.
    for (const QStringView component : QStringView(path).split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace RelativePath
