#pragma once

#include "update/UpdateInstallPlan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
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

// Seconds on a monotonic clock, and a pause; tests replace both.
struct Clock
{
    std::function<double()> now;
    std::function<void(double)> sleep;
    static Clock monotonic();
};
// Runs the helper; returns the exit status.
int main(const QStringList& realArguments, const Clock& clock = Clock::monotonic());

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

// A system tool with a 120 s limit; a non-zero status is returned.
struct ToolResult
{
    int status = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};
ToolResult run(const QString& executable, const QStringList& arguments);

// Returns once the process is gone (a probe failing with EPERM counts as
// alive); throws parentStillRunning after 60 s.
void waitForProcessToExit(int pid, const Clock& clock = Clock::monotonic());
// Swaps the verified bundle in at the target; returns the backup's path.
// From the staged copy on, the swap is recorded beside the target (a hidden
// ".Enlumo-swap-<id>.json" naming the target) until the run no longer needs
// the kept bundle, so a run cut short is finished by the next one. Where the
// file system cannot exchange two names, two renames leave the target
// empty in between; a guard process puts the kept bundle back should the
// helper die there.
QString install(const UpdateInstallPlan& plan);
// Finishes what runs cut short left beside the target: a missing target gets
// its kept bundle back (the staged one when there is none), then the copies
// and the record go. Every run with a plan does this first. Waits for a run
// that is still swapping; throws installationFailed when the target stays
// missing.
void finishInterruptedSwaps(const QString& target);
// Starts "<bundle>/bin/enlumo" detached, in a session of its own.
void launchApplication(const QString& bundle);
void rollback(const QString& target, const std::optional<QString>& backup);
// The whole install path on a temporary copy of the installed bundle.
void selfTest(const UpdateInstallPlan& plan);
// Wait, install, record, relaunch and clean up; returns the exit status.
int installRun(const UpdateInstallPlan& plan, const QString& planPath, int parentPID,
               const Clock& clock = Clock::monotonic());

// For tests only; unset, the file system is used as it is. (A file system
// without the exchange is FileSync::calls refusing RENAME_EXCHANGE.)
struct SwapSeam
{
    // Between the two renames that stand in for a missing exchange.
    std::function<void()> betweenRenames;
};
SwapSeam& swapSeam();

inline const QString selfTestPassed = QStringLiteral(
    "Update-Integration bestanden: Archiv/Signatur/Version, Austausch, Backup, Rückfall, falsche "
    "Prüfsumme. Nur temporäre Kopie; kein App-Neustart.");

inline const QString firstPhase = QStringLiteral("Helfer gestartet · Übergabe lesen");
inline const QString verifiedMessage = QStringLiteral("Signatur, Version und Archiv geprüft.");

} // namespace EnlumoUpdater
