#include "UpdateService.h"

#include "EnlumoBuild.h"
#include "NativeUpdateError.h"
#include "platform/BundleSignature.h"

#include <QDir>
#include <QFileInfo>

UpdateService& UpdateService::shared()
{
    static UpdateService instance;
    return instance;
}

QString UpdateService::currentVersion()
{
    const QString version = QString::fromLatin1(EnlumoBuild::version);
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

QString UpdateService::currentBuild()
{
    const QString build = QString::fromLatin1(EnlumoBuild::build);
    return build.isEmpty() ? QStringLiteral("0") : build;
}

CodeSignatureInfo UpdateService::signatureInfo(const QString& path)
{
    const QFileInfo info(path);
    // A program lies in the bundle's bin/ folder.
    const bool program = info.exists() && !info.isDir();
    const QString bundle = program ? QDir::cleanPath(info.absolutePath() + QStringLiteral("/..")) : path;
    try {
        const BundleSignature::Manifest manifest = BundleSignature::checkRequirement(bundle);
        if (!program)
            return {manifest.identifier, manifest.team};
        const QString relative = QDir(bundle).relativeFilePath(info.absoluteFilePath());
        if (!manifest.helper || manifest.helper->path != relative)
            throw BundleSignature::SignatureError::identity();
        return {manifest.helper->identifier, manifest.team};
    } catch (const BundleSignature::SignatureError& error) {
        throw NativeUpdateError::invalidApplication(error.message());
    }
}
