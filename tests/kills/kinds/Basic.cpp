// Raw bytes, connection settings and the meter's readings, each with its backup.
#include "FileKinds.h"
#include "platform/AtomicFile.h"
#include "platform/crashchild/SavedVersions.h"

namespace {

using SavedVersions::Kind;

// Builds a kind whose save and load both work on fileName directly in the folder, not below HOME.
// It leaves repairs and window unset, so no load of these kinds is killed and no window is
// counted.
FileKinds::Kind through(Kind kind, const QString& fileName, QStringList files)
{
    return {SavedVersions::name(kind),
            [kind, fileName](const QString& folder, int version) {
                SavedVersions::save(kind, folder + QLatin1Char('/') + fileName, version);
            },
            [kind, fileName](const QString& folder) {
                const QString path = folder + QLatin1Char('/') + fileName;
                const int version = SavedVersions::versionOf(kind, path);
                const auto bytesOf = [kind](int v) { return SavedVersions::bytesOf(kind, v); };
                // The version found only selects the expected bytes; the whole file must then
                // equal them, or the load throws.
                FileKinds::require(AtomicFile::read(path) == bytesOf(version),
                                   QStringLiteral("not the bytes of version %1").arg(version));
                // At version 5 the backup may hold 5 or 4; at version 1 the previous is -1, so it
                // may be absent.
                FileKinds::requireBackupBytes(path, version, version > 1 ? version - 1 : -1, bytesOf);
                return version;
            },
            std::move(files)};
}

} // namespace

namespace {

// Registered before main runs, so the saver process finds the kind by name too.
const FileKinds::Registration bytes{
    through(Kind::bytes, QStringLiteral("state.json"), {QStringLiteral("*.json")})};
const FileKinds::Registration connections{
    through(Kind::connections, QStringLiteral("connections.json"), {QStringLiteral("*.json")})};
const FileKinds::Registration meter{
    through(Kind::meter, QStringLiteral("meter-readings.json"), {QStringLiteral("*.json")})};

} // namespace
