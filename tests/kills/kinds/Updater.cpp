// The installer helper replacing the installed bundle where the file system
// cannot exchange two names: each save installs the next version through the
// helper's install run with the exchange refused, stopping between the two
// renames now and then so that kills land there; at one stop in three its
// guard goes first, as in a power cut. A bundle must stand at the target
// once a killed run's guard is done, unless the guard went too; the load is
// then the next run's finishing of what that run left, and the bundle must be
// whole and signed, the old one or the new, with nothing left beside it.
#include "FileKinds.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignature.h"
#include "platform/FileDigest.h"
#include "platform/ReleaseArchive.h"
#include "support/BundleFixture.h"
#include "support/WithoutExchange.h"
#include "update/UpdateHandover.h"
#include "update/UpdateInstallPlan.h"
#include "updater/EnlumoUpdater.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FileKinds::require;

QString targetIn(const QString& folder)
{
    return folder + QStringLiteral("/opt/Enlumo");
}

void removeTree(const QString& path)
{
    ReleaseArchive::makeWritable(path);
    QDir(path).removeRecursively();
}

// Version n's bundle, signed, in `folder`.
void layOut(const QString& folder, int version)
{
    TestSupport::layOutBundle(folder, QString::number(version), QString::number(version));
    TestSupport::signForDevelopment(folder);
}

// Its release archive and the plan for it, as a download leaves them.
UpdateInstallPlan release(const QString& folder, int version, QString& planPath)
{
    const QString download = folder + QStringLiteral("/releases/%1").arg(version);
    layOut(download + QStringLiteral("/Enlumo"), version);
    const QString archive = download + QStringLiteral("/Enlumo-%1.tar.xz").arg(version);
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("--create"), QStringLiteral("--xz"), QStringLiteral("--file"), archive,
               QStringLiteral("-C"), download, QStringLiteral("Enlumo")});
    require(tar.waitForFinished(60000) && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0,
            QStringLiteral("the release was not packed"));
    const UpdateInstallPlan plan{archive,
                                 targetIn(folder),
                                 UpdateHandover::applicationIdentifier,
                                 BundleSignature::team,
                                 QString::number(version),
                                 QString::number(version),
                                 FileDigest::sha256Hex(archive),
                                 folder + QStringLiteral("/updates/last-install.json")};
    planPath = download + QLatin1Char('/') + UpdateHandover::planName;
    UpdateHandover::writeJson(planPath, plan.toJson());
    return plan;
}

// Left by a run whose guard went with it, until the next run has finished.
QString guardGoneMark(const QString& folder)
{
    return folder + QStringLiteral("/opt/.guard-gone");
}

// The helper's children, its guard among them, killed.
void killChildren()
{
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (const pid_t child = pid_t(pid.trimmed().toInt()); child > 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
    }
}

void saveBundle(const QString& folder, int version)
{
    // What a killed run could not remove stays below the folder.
    QDir().mkpath(folder + QStringLiteral("/tmp"));
    qputenv("TMPDIR", QFile::encodeName(folder + QStringLiteral("/tmp")));
    if (version == 1) {
        // As installed.
        layOut(targetIn(folder), version);
        return;
    }
    removeTree(folder + QStringLiteral("/releases"));
    QString planPath;
    const UpdateInstallPlan plan = release(folder, version, planPath);

    // For the rest of the worker's life.
    static const TestSupport::WithoutExchange withoutExchange;
    EnlumoUpdater::SwapSeam& seam = EnlumoUpdater::swapSeam();
    seam.betweenRenames = [folder] {
        FileKinds::within(true);
        // Two times in three the worker waits here for its kill, once of them
        // without its guard.
        if (FileKinds::awaitsKill()) {
            const int stop = QRandomGenerator::global()->bounded(3);
            if (stop == 0) {
                QFile mark(guardGoneMark(folder));
                require(mark.open(QIODevice::WriteOnly), QStringLiteral("the guard's end was not marked"));
                mark.close();
                killChildren();
            }
            if (stop != 2)
                ::raise(SIGSTOP);
        }
        FileKinds::within(false);
    };
    // The application is long gone: a process id no process has.
    const int gone = 0x7ffffff0;
    require(EnlumoUpdater::installRun(plan, planPath, gone) == 0, QStringLiteral("the install failed"));
}

QStringList journals(const QString& folder)
{
    return QDir(folder + QStringLiteral("/opt"))
        .entryList({QStringLiteral(".Enlumo-swap-*.json")}, QDir::Files | QDir::Hidden);
}

// Waits for the guard of a killed run: it holds its record locked until done.
void awaitGuards(const QString& folder)
{
    for (const QString& name : journals(folder)) {
        const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/opt/") + name).constData(),
                              O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        ::close(fd);
    }
}

int loadBundle(const QString& folder)
{
    const QString target = targetIn(folder);
    // Before any next run: a killed run's guard has put the kept bundle back,
    // unless it went too; then the next run has to.
    awaitGuards(folder);
    const bool guardGone = QFileInfo::exists(guardGoneMark(folder));
    require(guardGone || QFileInfo::exists(target),
            QStringLiteral("no bundle at the target before the next run"));
    EnlumoUpdater::finishInterruptedSwaps(target);
    require(QFileInfo::exists(target), QStringLiteral("no bundle at the target after the next run"));
    QFile::remove(guardGoneMark(folder));
    // The unpacked archives of killed runs: the test's own temporary folder.
    for (const QString& name :
         QDir(folder + QStringLiteral("/tmp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        removeTree(folder + QStringLiteral("/tmp/") + name);
    BundleSignature::checkRequirement(target);
    const BundleInfo info = BundleInfo::read(target);
    bool ok = false;
    const int version = info.version.value_or(QString()).toInt(&ok);
    require(ok && info.build == QString::number(version), QStringLiteral("no version in the bundle"));
    return version;
}

// A swap the next run finishes.
bool swapLeft(const QString& folder)
{
    awaitGuards(folder);
    return !journals(folder).isEmpty() || !QFileInfo::exists(targetIn(folder));
}

const FileKinds::Registration bundle{{
    QStringLiteral("updater-fallback"),
    saveBundle,
    loadBundle,
    FileKinds::below(QStringLiteral("opt/Enlumo"), 4) + FileKinds::below(QStringLiteral("releases"), 6) +
        FileKinds::below(QStringLiteral("updates"), 1),
    swapLeft,
    QStringLiteral("between the renames"),
}};

} // namespace
