// enlumo-sign <bundle folder> <private key PEM file>
// Writes Signature/manifest.json and Signature/manifest.sig for the folder,
// with the identifier from its Info.json, our team and the helper's entry.
#include "platform/AppError.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignature.h"
#include "update/UpdateHandover.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

// Signs one bundle folder and exits with 0 on success, 1 on an AppError and 2 on wrong usage.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // Three, because the program's own name comes first.
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: enlumo-sign <bundle folder> <private key PEM file>\n");
        return 2;
    }
    const QString folder = arguments[1];
    try {
        // The key is opened before the folder is looked at, so a wrong key path is reported first.
        QFile keyFile(arguments[2]);
        if (!keyFile.open(QIODevice::ReadOnly))
            throw FileError(QStringLiteral("%1: %2").arg(keyFile.fileName(), keyFile.errorString()));
        const BundleInfo info = BundleInfo::read(folder);
        // The identifier and helper checks come before sign(), so a folder that fails either one
        // gets no new signature files.
        if (info.identifier != UpdateHandover::applicationIdentifier)
            throw FileError(QStringLiteral("%1/Info.json nennt nicht %2.")
                                .arg(folder, UpdateHandover::applicationIdentifier));
        // isFile() is false for a missing path and for a folder alike, and both are reported as
        // missing.
        if (!QFileInfo(folder + QLatin1Char('/') + UpdateHandover::helperPath).isFile())
            throw FileError(QStringLiteral("%1/%2 fehlt.").arg(folder, UpdateHandover::helperPath));
        // The key is read whole only here, after the checks have passed.
        BundleSignature::sign(
            folder, keyFile.readAll(), info.identifier, BundleSignature::team,
            BundleSignature::HelperEntry{UpdateHandover::helperPath, UpdateHandover::helperIdentifier});
    } catch (const AppError& error) {
        std::fprintf(stderr, "enlumo-sign: %s\n", error.what());
        return 1;
    }
    return 0;
}
