#pragma once

#include <QByteArray>
#include <QString>

namespace FileDigest {

// SHA-256 of a file's bytes, read in 1 MiB pieces so that a large archive is
// never held in memory. Throws FileError naming the file when it cannot be read.
QByteArray sha256(const QString& path);

// The same as 64 lower-case hexadecimal digits.
QString sha256Hex(const QString& path);

} // namespace FileDigest
