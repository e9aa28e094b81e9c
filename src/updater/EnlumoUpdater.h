#pragma once

#include "update/UpdateInstallPlan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The installer helper's operations.
namespace EnlumoUpdater {

struct Arguments
{
    QString plan;
    int parentPID = 0;
};

struct ApplicationMetadata
{
    QString bundleIdentifier;
    QString version;
    QString build;
};

struct SignatureInfo
{
    std::optional<QString> identifier;
    std::optional<QString> teamIdentifier;
};

// An unpacked release archive in a private temporary folder.
struct UnpackedArchive
{
    QString folder;
};

// Runs the helper; returns the exit status.
int main(const QStringList& realArguments);

// The real command line when it names a plan, else the one the claimed
// launch request stands for.
QStringList effectiveArguments(const QStringList& realArguments);
Arguments parseArguments(const QStringList& arguments);
// The plan's identity and checksum form; throws invalidArguments.
void checkPlan(const UpdateInstallPlan& plan);

// "<bundle>/Info.json" with identifier, version and build.
ApplicationMetadata applicationMetadata(const QString& bundle);
SignatureInfo signatureInfo(const QString& bundle);
UnpackedArchive attachDiskImage(const QString& archive);
void detachDiskImage(const UnpackedArchive& unpacked);
QString findApplication(const QString& folder, const QString& bundleIdentifier);
// Bytes as strict UTF-8, trimmed; the fallback when invalid or empty.
QString text(const QByteArray& bytes, const QString& fallback);

// Proves archive, installed and new bundle, with its phases beside the archive.
void verify(const UpdateInstallPlan& plan);

inline const QString firstPhase = QStringLiteral("Helfer gestartet · Übergabe lesen");
inline const QString verifiedMessage = QStringLiteral("Signatur, Version und Archiv geprüft.");

} // namespace EnlumoUpdater
