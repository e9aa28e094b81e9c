#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Numbered versions of the user files that the crash child saves over and
// over. Each version has exactly one byte form, so a file that holds
// anything else was torn or mixed.
namespace SavedVersions {

enum class Kind
{
    // AtomicFile::write with the previous bytes kept.
    bytes,
    // ConnectionSettings::save.
    connections,
    // MeterRepository::save: the meter and the billing file.
    meter,
};

std::optional<Kind> kindFromName(const QString& name);
QString name(Kind kind);

// Saves version n to path through the application's own writer.
void save(Kind kind, const QString& path, int version);

// The version a file holds, read with the application's own reader; throws
// AppError when the file does not decode.
int versionOf(Kind kind, const QString& path);

// The exact bytes version n has on disk.
QByteArray bytesOf(Kind kind, int version);

} // namespace SavedVersions
