/*
 * Sets up an update on disk and gives the tests handles to it. Constructing a Handover points the
 * process environment at a fresh home, lays out and signs both bundles, packs the newer one and
 * fills in the plan in memory only. A test may still change that plan, then calls writePlan and,
 * where the helper is to find its work itself, writeRequest. After the run, the exit code from
 * runHelper and the files read by starts, phase and verdict show what happened.
 */
#pragma once

#include "platform/AtomicFile.h"
#include "platform/FileDigest.h"
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"
#include "update/UpdateHandover.h"
#include "update/UpdateInstallPlan.h"
#include "update/UpdateInstallResult.h"
#include "update/UpdateLaunchRequest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

// The helper's world in a fresh home: an installed bundle whose program
// records each start, a signed release packed as an archive in its own
// download folder, and the plan for it.
namespace {

struct Run
{
    // Stays -1 when the helper did not start or finish in time, so a comparison with 0 or 1 fails.
    int exitCode = -1;
    QString standardError;
};

inline Run runHelper(const QStringList& arguments = {})
{
    // The environment is read at call time, so the helper sees the variables that the Handover
    // constructor set with qputenv.
    QProcess helper;
    helper.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    helper.start(QStringLiteral(ENLUMO_UPDATER), arguments);
    if (!helper.waitForFinished(120000))
        return {};
    return {helper.exitCode(), QString::fromUtf8(helper.readAllStandardError())};
}

inline QString pack(const QString& bundleParent, const QString& output)
{
    QProcess pack;
    pack.start(QStringLiteral(ENLUMO_SOURCE_DIR "/scripts/pack-release"), {bundleParent + "/Enlumo", output});
    pack.waitForFinished(60000);
    // The script's trimmed output is taken as the path of the archive it made.
    return QString::fromUtf8(pack.readAllStandardOutput()).trimmed();
}

// An installed bundle, a signed release packed as an archive in its own
// download folder, and its plan.
struct Handover
{
    QString home;
    QString updates;
    QString download;
    QString installed;
    QString archive;
    UpdateInstallPlan plan;

    // The plan expects build 7 whatever is passed here, so Handover("8") yields an archive that
    // disagrees with its plan. An empty releaseProgram means the recording program.
    explicit Handover(const QString& releaseBuild = QStringLiteral("7"),
                      const QByteArray& releaseProgram = {})
    {
        home = TestSupport::useFreshHome();
        updates = UpdateHandover::ensureUpdateFolder();
        download = updates + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QDir().mkpath(download);
        installed = home + "/opt/Enlumo";
        TestSupport::layOutBundle(installed, "1.0", "1");
        writeProgram(installed, recordingProgram());
        // Signing follows writing the program; a signature made earlier would not match the
        // replaced file.
        TestSupport::signForDevelopment(installed);
        const QString release = home + "/release";
        TestSupport::layOutBundle(release + "/Enlumo", "2.0", releaseBuild);
        writeProgram(release + "/Enlumo", releaseProgram.isEmpty() ? recordingProgram() : releaseProgram);
        TestSupport::signForDevelopment(release + "/Enlumo");
        qputenv("ENLUMO_TEST_STARTS", QFile::encodeName(home + "/starts.txt"));
        // Unpacked archives and self-test copies of this test, its own.
        QDir().mkpath(home + "/tmp");
        // QDir::tempPath() follows TMPDIR, so this process and the helper look in the same folder.
        qputenv("TMPDIR", QFile::encodeName(home + "/tmp"));
        const QString packed = pack(release, home + "/out");
        archive = download + "/Enlumo-2.0-7.tar.xz";
        QFile::rename(packed, archive);
        plan = {archive,
                installed,
                "be.zq4.Enlumo",
                "K3VQX8RT2N",
                "2.0",
                "7",
                FileDigest::sha256Hex(archive),
                updates + "/last-install.json"};
    }

    // The bundle's program notes the version it started as.
    static QByteArray recordingProgram()
    {
        // The version is read when the program runs, from the Info.json beside its own bin folder,
        // so the line tells which bundle was at that path at that moment.
        return R"SH(#!/bin/sh
v=$(sed -n 's/.*"version":"\([^"]*\)".*/\1/p' "$(dirname "$0")/../Info.json")
echo "$v" >> "$ENLUMO_TEST_STARTS"
)SH";
    }
    static void writeProgram(const QString& bundle, const QByteArray& program)
    {
        // The mode is 0755; without the execute bits the bundle could not be started.
        TestSupport::writeBundleFile(bundle + "/bin/enlumo", program,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
    }
    // The versions started so far, once each line is complete.
    QStringList starts() const
    {
        QFile file(home + "/starts.txt");
        // No file yet means that no program has started.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString planPath() const { return download + "/install-plan.json"; }
    void writePlan() const { UpdateHandover::writeJson(planPath(), plan.toJson()); }
    void writeRequest(bool verify = true) const
    {
        // The parent is this test process, and the time is in seconds with a fraction: 1500 ms
        // becomes 1.5.
        const UpdateLaunchRequest request{planPath(), static_cast<qint64>(QCoreApplication::applicationPid()),
                                          verify, QDateTime::currentMSecsSinceEpoch() / 1000.0};
        UpdateHandover::writeJson(updates + "/launch-request.json", request.toJson());
    }
    QString phase() const { return UpdateHandover::readPhase(download + "/verification-phase.txt"); }
    std::optional<UpdateInstallResult> verdict() const
    {
        QFile file(download + "/verification.json");
        // Without a file there is no verdict, which is itself a result that tests check for.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return UpdateInstallResult::fromJson(file.readAll());
    }
    QStringList claimedFiles() const { return QDir(updates).entryList({"claimed-*"}, QDir::Files); }
};

} // namespace
