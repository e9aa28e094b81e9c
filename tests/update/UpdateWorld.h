/*
 * Sets up on disk what an update test needs, using a fresh home for each World. The constructor
 * lays out and signs an installed bundle and a newer release, packs the release, and describes the
 * archive in `prepared`. A test hands `configuration` to an UpdateService, may alter the files
 * first, and can use messageOf to compare the error a step ends in.
 */
#pragma once

#include "platform/AtomicFile.h"
#include "platform/FileDigest.h"
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"
#include "update/UpdateHandover.h"
#include "update/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <functional>

// Mode 0755: the owner may also write, everyone may read and run.
inline const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther;

// The running bundle with the real helper of this build, a signed release
// packed in its own download folder, and a service over both.
struct World
{
    QString home;
    QString running;
    QString archive;
    PreparedUpdate prepared;
    UpdateService::Configuration configuration;

    // `releaseProgram`: the release's bin/enlumo, which the helper relaunches.
    explicit World(const QString& releaseBuild = QStringLiteral("7"), const QByteArray& helper = {},
                   const QByteArray& releaseProgram = {})
    {
        // Comes first, as the paths of both bundles are built from it.
        home = TestSupport::useFreshHome();
        running = home + "/opt/Enlumo";
        TestSupport::layOutBundle(running, "1.0", "1");
        TestSupport::writeBundleFile(running + "/bin/enlumo-updater",
                                     helper.isEmpty() ? AtomicFile::read(ENLUMO_UPDATER) : helper,
                                     executable);
        // Signed only once the helper is in place, so that the signature is made over the finished
        // bundle. The release below keeps the same order.
        TestSupport::signForDevelopment(running);

        const QString release = home + "/release/Enlumo";
        TestSupport::layOutBundle(release, "2.0", releaseBuild);
        if (!releaseProgram.isEmpty())
            TestSupport::writeBundleFile(release + "/bin/enlumo", releaseProgram, executable);
        TestSupport::signForDevelopment(release);
        const QString download = UpdateHandover::ensureUpdateFolder() + '/' +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QDir().mkpath(download);
        QProcess pack;
        pack.start(ENLUMO_SOURCE_DIR "/scripts/pack-release", {release, home + "/out"});
        pack.waitForFinished(60000);
        archive = download + "/Enlumo-2.0-7.tar.xz";
        // The script's output, trimmed of its line end, is taken as the path of the packed
        // archive.
        QFile::rename(QString::fromUtf8(pack.readAllStandardOutput()).trimmed(), archive);

        UpdateInfo info;
        info.version = "2.0";
        // Stays 7 whatever `releaseBuild` is. A World made with "8" therefore holds a release
        // whose build differs from the one announced here.
        info.build = QStringLiteral("7");
        info.downloadURL = QUrl("https://updates.home.arpa/updates/Enlumo/Enlumo-2.0.tar.xz");
        // Size and digest are taken from the archive as it lies now; a test that changes the file
        // afterwards makes them disagree with it.
        info.size = QFileInfo(archive).size();
        info.sha256 = FileDigest::sha256Hex(archive).toUpper();
        prepared = {info, archive};
        configuration = UpdateService::defaults();
        configuration.runningBundle = running;
        configuration.pollInterval = std::chrono::milliseconds(20);
    }
    // Only names the path beside the archive; the constructor writes no plan there.
    QString planPath() const { return QFileInfo(archive).absolutePath() + "/install-plan.json"; }
};

// Returns an empty string when the step throws nothing. Exceptions other than AppError pass
// through to the caller.
inline QString messageOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}
