/*
 * Writes a minimal bundle folder and signs it with the development key. layOutBundle comes first
 * and signForDevelopment second, on the same folder; a test can stop in between for an unsigned
 * bundle, or change files before or after signing. A file that cannot be written or a missing key
 * ends in a FileError.
 */
#pragma once

#include "platform/AppError.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignature.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <optional>

// Small Enlumo bundles for the update tests: real folders with the files a
// bundle holds, signed with the build tree's development key.
namespace TestSupport {

// Replaces an existing file of that name. A short write counts as a failure, just like a file that
// cannot be opened.
inline void writeBundleFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw FileError(QStringLiteral("fixture %1 could not be written").arg(path));
    // Closing writes out what is still buffered, before the final permissions are set.
    file.close();
    file.setPermissions(permissions);
}

// Info.json, bin/enlumo and bin/enlumo-updater (small scripts) and the desktop
// entry; nothing signed yet.
inline void layOutBundle(const QString& folder, const QString& version = QStringLiteral("1.0"),
                         const QString& build = QStringLiteral("1"),
                         const QString& identifier = QStringLiteral("be.zq4.Enlumo"))
{
    // Mode 755 for the scripts; the other files get 644.
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther;
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    writeBundleFile(folder + QStringLiteral("/Info.json"), BundleInfo{identifier, version, build}.encode(),
                    readable);
    writeBundleFile(folder + QStringLiteral("/bin/enlumo"), "#!/bin/sh\nexit 0\n", executable);
    // The exit codes differ, 0 for the application and 1 for the updater, so a caller can tell
    // which of them ran.
    writeBundleFile(folder + QStringLiteral("/bin/enlumo-updater"), "#!/bin/sh\nexit 1\n", executable);
    writeBundleFile(folder + QStringLiteral("/share/applications/enlumo.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Enlumo\nExec=enlumo\n", readable);
}

// The path is fixed when the tests are built; the key is read anew at each call.
inline QByteArray developmentPrivateKey()
{
    QFile file(QStringLiteral(ENLUMO_DEVELOPMENT_PRIVATE_KEY));
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("the build tree has no development key"));
    return file.readAll();
}

// The path is relative to the bundle folder and must match the updater script layOutBundle writes.
inline BundleSignature::HelperEntry helperEntry()
{
    return {QStringLiteral("bin/enlumo-updater"), QStringLiteral("be.zq4.EnlumoUpdater")};
}

// The optional arguments are passed on as given, so a test can hand in std::nullopt or another
// value for one and keep the defaults before it.
inline void signForDevelopment(const QString& folder,
                               const std::optional<QString>& identifier = QStringLiteral("be.zq4.Enlumo"),
                               const std::optional<QString>& team = BundleSignature::team,
                               const std::optional<BundleSignature::HelperEntry>& helper = helperEntry())
{
    BundleSignature::sign(folder, developmentPrivateKey(), identifier, team, helper);
}

} // namespace TestSupport
