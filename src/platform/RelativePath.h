#pragma once

#include <QString>

namespace RelativePath {

// Whether the path can be joined to a folder without leaving it and without
// ambiguity: no backslash, colon or NUL, and no empty, "." or ".." component (so
// no leading, trailing or doubled "/").
bool safe(const QString& path);

} // namespace RelativePath
