#include "EnlumoUpdater.h"

#include "InstallerError.h"
#include "platform/AtomicFile.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignature.h"
#include "platform/FileDigest.h"
#include "platform/FileSync.h"
#include "platform/ProcessRunner.h"
#include "platform/ReleaseArchive.h"
#include "update/UpdateHandover.h"
#include "update/UpdateInstallResult.h"
#include "update/UpdateLaunchRequest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace EnlumoUpdater {

namespace {

const QString team = QStringLiteral("K3VQX8RT2N");

bool has(const QStringList& arguments, const char* option)
{
    return arguments.contains(QLatin1String(option));
}

QString siblingOf(const QString& file, const QString& name)
{
    return QFileInfo(file).absolutePath() + QLatin1Char('/') + name;
}

void phase(const QString& archive, const QString& text)
{
    try {
        UpdateHandover::writePhase(siblingOf(archive, UpdateHandover::phaseName), text);
    } catch (const AppError&) {
        // A failing phase write never stops the check.
    }
}

void writeStatus(const QString& path, const UpdateInstallResult& result)
{
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        UpdateHandover::writeJson(path, result.toJson());
    } catch (const AppError&) {
    }
}

void checkIdentity(const SignatureInfo& info, const UpdateInstallPlan& plan)
{
    if (info.identifier != plan.expectedBundleIdentifier ||
        info.teamIdentifier != plan.expectedTeamIdentifier)
        throw InstallerError::invalidApplication(
            QStringLiteral("Signature identity does not match the installed app."));
}

void checkMetadata(const ApplicationMetadata& metadata, const UpdateInstallPlan& plan, bool release)
{
    if (metadata.bundleIdentifier != plan.expectedBundleIdentifier)
        throw InstallerError::invalidApplication(
            QStringLiteral("Bundle identifier does not match (expected %1, found %2).")
                .arg(plan.expectedBundleIdentifier, metadata.bundleIdentifier));
    if (!release)
        return;
    if (metadata.version != plan.expectedVersion)
        throw InstallerError::invalidApplication(
            QStringLiteral("Version does not match the feed (expected %1, found %2).")
                .arg(plan.expectedVersion, metadata.version));
    if (metadata.build != plan.expectedBuild)
        throw InstallerError::invalidApplication(
            QStringLiteral("Build number does not match the feed (expected %1, found %2).")
                .arg(plan.expectedBuild, metadata.build));
}

bool isHexDigits(const QString& text, int length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

// Walks without following links, skipping hidden entries and never entering
// a bundle (a folder that holds Info.json).
std::optional<QString> search(const QString& folder, const QString& identifier)
{
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.')
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(directory);
    names.sort();
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        struct stat info;
        if (::lstat(QFile::encodeName(path + QStringLiteral("/Info.json")).constData(), &info) == 0) {
            try {
                if (applicationMetadata(path).bundleIdentifier == identifier)
                    return path;
            } catch (const AppError&) {
            }
            continue;
        }
        if (const auto found = search(path, identifier))
            return found;
    }
    return std::nullopt;
}

void failurePath(const QStringList& arguments, const std::optional<UpdateInstallPlan>& remembered,
                 const QString& description, bool parentStillRunning)
{
    syslog(LOG_ERR, "Update-Helfer fehlgeschlagen: %s", description.toUtf8().constData());
    if (has(arguments, "--verify-only")) {
        try {
            const Arguments parsed = parseArguments(arguments);
            writeStatus(siblingOf(parsed.plan, UpdateHandover::verdictName),
                        {false,
                         QStringLiteral("Übergabe an den Update-Helfer fehlgeschlagen: ") + description,
                         remembered ? remembered->expectedVersion : QString(), std::nullopt});
        } catch (const AppError&) {
        }
    } else if (remembered) {
        writeStatus(remembered->statusPath,
                    {false, QStringLiteral("Enlumo-Update fehlgeschlagen: ") + description,
                     remembered->expectedVersion, remembered->expectedBuild});
        // An application that is still running must not get a second
        // instance on the same data folder.
        if (!parentStillRunning) {
            try {
                launchApplication(remembered->targetAppPath);
            } catch (const AppError&) {
            }
        }
    }
    std::fprintf(stderr, "EnlumoUpdater: %s\n", description.toUtf8().constData());
}

int verifyOnly(const UpdateInstallPlan& plan, const QString& planPath)
{
    UpdateInstallResult verdict{true, verifiedMessage, plan.expectedVersion, std::nullopt};
    try {
        verify(plan);
    } catch (const std::exception& error) {
        verdict = {false, errorText(error), plan.expectedVersion, std::nullopt};
    }
    writeStatus(siblingOf(planPath, UpdateHandover::verdictName), verdict);
    return verdict.succeeded ? 0 : 1;
}

} // namespace

QString text(const QByteArray& bytes, const QString& fallback)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return fallback;
    const QString trimmed = decoded.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QStringList effectiveArguments(const QStringList& realArguments)
{
    if (has(realArguments, "--plan"))
        return realArguments;
    const QString folder = QFileInfo(UpdateHandover::updateFolder()).canonicalFilePath();
    if (folder.isEmpty())
        throw InstallerError::invalidArguments();
    const QString request = folder + QLatin1Char('/') + UpdateHandover::launchRequestName;
    const QString claimed = folder + QStringLiteral("/claimed-") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                            QStringLiteral(".json");
    if (::rename(QFile::encodeName(request).constData(), QFile::encodeName(claimed).constData()) != 0)
        throw FileError(QStringLiteral("%1 konnte nicht übernommen werden: %2")
                            .arg(request, QString::fromLocal8Bit(std::strerror(errno))));
    // Claimed across a power cut too; a failed sync does not undo the claim.
    FileSync::syncFolder(folder);
    // The claimed copy goes whatever happens below.
    struct Removal
    {
        QString path;
        ~Removal() { QFile::remove(path); }
    } removal{claimed};

    QFile file(claimed);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(
            QStringLiteral("%1 konnte nicht gelesen werden: %2").arg(claimed, file.errorString()));
    const QByteArray bytes = file.read(UpdateLaunchRequest::maximumBytes + 1);
    if (bytes.size() > UpdateLaunchRequest::maximumBytes)
        throw InstallerError::invalidArguments();
    UpdateLaunchRequest accepted;
    try {
        accepted = UpdateLaunchRequest::accept(bytes, folder, QDateTime::currentMSecsSinceEpoch() / 1000.0);
    } catch (const LaunchRequestRefused&) {
        throw InstallerError::invalidArguments();
    }
    return accepted.arguments(realArguments.value(0));
}

Arguments parseArguments(const QStringList& arguments)
{
    const qsizetype plan = arguments.indexOf(QStringLiteral("--plan"));
    if (plan < 0 || plan + 1 >= arguments.size())
        throw InstallerError::invalidArguments();
    const qsizetype parent = arguments.indexOf(QStringLiteral("--parent-pid"));
    if (parent < 0 || parent + 1 >= arguments.size())
        throw InstallerError::invalidArguments();
    const QString value = arguments[parent + 1];
    const QStringView digits =
        value.startsWith(u'+') || value.startsWith(u'-') ? QStringView(value).mid(1) : QStringView(value);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        throw InstallerError::invalidArguments();
    bool fits = false;
    const int pid = value.toInt(&fits);
    if (!fits || pid <= 1)
        throw InstallerError::invalidArguments();
    return {QFileInfo(arguments[plan + 1]).absoluteFilePath(), pid};
}

void checkPlan(const UpdateInstallPlan& plan)
{
    if (plan.expectedBundleIdentifier != UpdateHandover::applicationIdentifier ||
        plan.expectedTeamIdentifier != team || !isHexDigits(plan.expectedSHA256, 64))
        throw InstallerError::invalidArguments();
}

ApplicationMetadata applicationMetadata(const QString& bundle)
{
    BundleInfo info;
    try {
        info = BundleInfo::read(bundle);
    } catch (const AppError& error) {
        throw InstallerError::invalidApplication(QStringLiteral("Could not read Info.json: ") +
                                                 error.message());
    }
    if (!info.identifier || !info.version || !info.build)
        throw InstallerError::invalidApplication(
            QStringLiteral("Info.json has missing or invalid version metadata."));
    return {*info.identifier, *info.version, *info.build};
}

SignatureInfo signatureInfo(const QString& bundle)
{
    try {
        const BundleSignature::Manifest manifest = BundleSignature::checkRequirement(bundle);
        return {manifest.identifier, manifest.team};
    } catch (const BundleSignature::SignatureError& error) {
        using Kind = BundleSignature::SignatureError::Kind;
        switch (error.kind()) {
        case Kind::Unreadable: {
            const QString number =
                error.message().section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
            throw InstallerError::invalidApplication(
                QStringLiteral("Could not read code signature (%1).").arg(number));
        }
        case Kind::Identity:
            throw InstallerError::invalidApplication(QStringLiteral("Could not inspect signing identity."));
        case Kind::NoTrustedKey:
        case Kind::Invalid:
            break;
        }
        throw InstallerError::invalidApplication(error.message());
    }
}

UnpackedArchive attachDiskImage(const QString& archive)
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/enlumo-update-XXXXXX"));
    // mkdtemp makes the folder owner-only.
    if (!::mkdtemp(pattern.data()))
        throw InstallerError::invalidDiskImage(QStringLiteral("Could not unpack archive."));
    const UnpackedArchive unpacked{QFile::decodeName(pattern)};
    try {
        ReleaseArchive::extract(archive, unpacked.folder);
        ReleaseArchive::makeReadOnly(unpacked.folder);
        // The private folder itself stays the owner's, so it can be removed.
        ::chmod(pattern.constData(), 0500);
    } catch (const AppError& error) {
        detachDiskImage(unpacked);
        throw InstallerError::invalidDiskImage(
            text(error.message().toUtf8(), QStringLiteral("Could not unpack archive.")));
    }
    return unpacked;
}

void detachDiskImage(const UnpackedArchive& unpacked)
{
    ReleaseArchive::makeWritable(unpacked.folder);
    QDir(unpacked.folder).removeRecursively();
}

QString findApplication(const QString& folder, const QString& bundleIdentifier)
{
    const QString first = folder + QStringLiteral("/Enlumo");
    try {
        if (applicationMetadata(first).bundleIdentifier == bundleIdentifier)
            return first;
    } catch (const AppError&) {
    }
    if (const auto found = search(folder, bundleIdentifier))
        return *found;
    throw InstallerError::invalidApplication(
        QStringLiteral("No matching Enlumo bundle was found in the archive."));
}

void verify(const UpdateInstallPlan& plan)
{
    const QString archive = plan.dmgPath;
    phase(archive, QStringLiteral("Helfer gestartet · Archiv-Prüfsumme prüfen"));
    if (FileDigest::sha256Hex(archive) != plan.expectedSHA256.toLower())
        throw InstallerError::checksumMismatch();

    phase(archive, QStringLiteral("Signatur der installierten App prüfen"));
    checkMetadata(applicationMetadata(plan.targetAppPath), plan, false);
    checkIdentity(signatureInfo(plan.targetAppPath), plan);

    phase(archive, QStringLiteral("Archiv schreibgeschützt entpacken"));
    const UnpackedArchive unpacked = attachDiskImage(archive);
    try {
        const QString application = findApplication(unpacked.folder, plan.expectedBundleIdentifier);
        phase(archive, QStringLiteral("Signatur, Identität und Version der neuen App prüfen"));
        checkMetadata(applicationMetadata(application), plan, true);
        checkIdentity(signatureInfo(application), plan);
    } catch (...) {
        phase(archive, QStringLiteral("Entpacktes Archiv entfernen"));
        detachDiskImage(unpacked);
        throw;
    }
    phase(archive, QStringLiteral("Entpacktes Archiv entfernen"));
    detachDiskImage(unpacked);
}

int main(const QStringList& realArguments, const Clock& clock)
{
    openlog("be.zq4.EnlumoUpdater", LOG_PID, LOG_USER);
    syslog(LOG_NOTICE, "Helfer gestartet: Argumentanzahl %ld, Planparameter %d",
           static_cast<long>(realArguments.size()), has(realArguments, "--plan") ? 1 : 0);

    QStringList arguments = realArguments;
    std::optional<UpdateInstallPlan> remembered;
    try {
        arguments = effectiveArguments(realArguments);
        const Arguments parsed = parseArguments(arguments);
        if (has(arguments, "--verify-only"))
            UpdateHandover::writePhase(siblingOf(parsed.plan, UpdateHandover::phaseName), firstPhase);
        const UpdateInstallPlan plan = UpdateInstallPlan::fromJson(AtomicFile::read(parsed.plan));
        checkPlan(plan);
        if (has(arguments, "--self-test")) {
            selfTest(plan);
            std::printf("%s\n", selfTestPassed.toUtf8().constData());
            return 0;
        }
        remembered = plan;
        if (has(arguments, "--verify-only"))
            return verifyOnly(plan, parsed.plan);
        return installRun(plan, parsed.plan, parsed.parentPID, clock);
    } catch (const InstallerError& error) {
        failurePath(arguments, remembered, error.message(),
                    error.kind() == InstallerError::Kind::parentStillRunning);
        return 1;
    } catch (const std::exception& error) {
        failurePath(arguments, remembered, errorText(error), false);
        return 1;
    }
}

ToolResult run(const QString& executable, const QStringList& arguments)
{
    const ProcessRunner::Result result = ProcessRunner::run(executable, arguments, std::nullopt, 120.0);
    if (result.wasTerminated)
        throw InstallerError::installationFailed(QStringLiteral("Zeitüberschreitung bei ") + executable);
    return {result.status, result.stdoutBytes, result.stderrBytes};
}

Clock Clock::monotonic()
{
    return {
        [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        },
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

void waitForProcessToExit(int pid, const Clock& clock)
{
    const double deadline = clock.now() + 60.0;
    const auto alive = [pid] { return ::kill(pid, 0) == 0 || errno == EPERM; };
    while (alive()) {
        if (!(clock.now() < deadline))
            throw InstallerError::parentStillRunning();
        clock.sleep(0.2);
    }
}

namespace {

void removeTree(const QString& path)
{
    ReleaseArchive::makeWritable(path);
    QDir(path).removeRecursively();
}

bool exists(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

void checkRelease(const QString& bundle, const UpdateInstallPlan& plan)
{
    checkMetadata(applicationMetadata(bundle), plan, true);
    checkIdentity(signatureInfo(bundle), plan);
}

const QString ownershipHint = QStringLiteral(" If Enlumo is owned by another user, install the archive "
                                             "manually or correct the application permissions.");

// The staged copy takes the target's place in one step, so a reader always
// finds a bundle there; the old one ends at the backup name.
void swapIn(const QString& staged, const QString& target, const QString& backup)
{
    const QByteArray stagedPath = QFile::encodeName(staged);
    const QByteArray targetPath = QFile::encodeName(target);
    const QByteArray backupPath = QFile::encodeName(backup);
    if (::renameat2(AT_FDCWD, stagedPath.constData(), AT_FDCWD, targetPath.constData(), RENAME_EXCHANGE) ==
        0) {
        if (::rename(stagedPath.constData(), backupPath.constData()) != 0)
            throw InstallerError::installationFailed(QString::fromLocal8Bit(std::strerror(errno)) +
                                                     ownershipHint);
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw InstallerError::installationFailed(QString::fromLocal8Bit(std::strerror(errno)) +
                                                 ownershipHint);
    // A file system without the exchange: two renames in the same folder.
    if (::rename(targetPath.constData(), backupPath.constData()) != 0)
        throw InstallerError::installationFailed(QString::fromLocal8Bit(std::strerror(errno)) +
                                                 ownershipHint);
    if (::rename(stagedPath.constData(), targetPath.constData()) != 0) {
        const int error = errno;
        ::rename(backupPath.constData(), targetPath.constData());
        throw InstallerError::installationFailed(QString::fromLocal8Bit(std::strerror(error)) +
                                                 ownershipHint);
    }
}

} // namespace

QString install(const UpdateInstallPlan& plan)
{
    const QString archive = QDir::cleanPath(QFileInfo(plan.dmgPath).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(plan.targetAppPath).absoluteFilePath());
    if (!QFileInfo(archive).isFile() || !QFileInfo(target).isDir() ||
        !QFileInfo(target + QLatin1Char('/') + BundleInfo::fileName()).isFile())
        throw InstallerError::invalidArguments();
    if (FileDigest::sha256Hex(archive) != plan.expectedSHA256.toLower())
        throw InstallerError::checksumMismatch();
    checkMetadata(applicationMetadata(target), plan, false);
    checkIdentity(signatureInfo(target), plan);

    const UnpackedArchive unpacked = attachDiskImage(archive);
    QString staged;
    struct Cleanup
    {
        const UnpackedArchive& unpacked;
        QString& staged;
        ~Cleanup()
        {
            if (!staged.isEmpty() && exists(staged))
                removeTree(staged);
            detachDiskImage(unpacked);
        }
    } cleanup{unpacked, staged};

    const QString found = findApplication(unpacked.folder, plan.expectedBundleIdentifier);
    checkRelease(found, plan);

    const QString folder = QFileInfo(target).absolutePath();
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    staged = folder + QStringLiteral("/.Enlumo-update-") + unique;
    const QString backup = folder + QStringLiteral("/.Enlumo-backup-") + unique;

    // Modes and links kept; the unpacked folders' read-only bits are lifted
    // again on the copy.
    const ToolResult copy = run(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), found, staged});
    if (copy.status != 0)
        throw InstallerError::installationFailed(text(copy.standardError, QStringLiteral("copy failed.")));
    ReleaseArchive::makeWritable(staged);
    checkRelease(staged, plan);

    swapIn(staged, target, backup);
    try {
        checkRelease(target, plan);
    } catch (...) {
        removeTree(target);
        if (exists(backup))
            ::rename(QFile::encodeName(backup).constData(), QFile::encodeName(target).constData());
        throw;
    }
    return backup;
}

void launchApplication(const QString& bundle)
{
    const QByteArray program = QFile::encodeName(bundle + QStringLiteral("/bin/enlumo"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream = 0; stream < 3; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw InstallerError::installationFailed(QStringLiteral("Could not relaunch Enlumo."));
}

void rollback(const QString& target, const std::optional<QString>& backup)
{
    if (!backup || !exists(*backup))
        return;
    if (exists(target))
        removeTree(target);
    if (::rename(QFile::encodeName(*backup).constData(), QFile::encodeName(target).constData()) != 0)
        throw InstallerError::installationFailed(
            QStringLiteral("The new app did not launch and restoring the previous app failed: ") +
            QString::fromLocal8Bit(std::strerror(errno)));
}

int installRun(const UpdateInstallPlan& plan, const QString& planPath, int parentPID, const Clock& clock)
{
    waitForProcessToExit(parentPID, clock);
    const QString backup = install(plan);
    writeStatus(plan.statusPath, {true,
                                  QStringLiteral("Enlumo wurde auf Version %1 (Build %2) aktualisiert.")
                                      .arg(plan.expectedVersion, plan.expectedBuild),
                                  plan.expectedVersion, plan.expectedBuild});
    try {
        launchApplication(plan.targetAppPath);
    } catch (const InstallerError&) {
        // The rollback's own failure takes the launch error's place.
        rollback(plan.targetAppPath, backup);
        throw;
    }
    removeTree(backup);
    QFile::remove(plan.dmgPath);
    QFile::remove(planPath);
    return 0;
}

void selfTest(const UpdateInstallPlan& plan)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/Enlumo-update-test-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("%1 konnte nicht angelegt werden.").arg(folder));
    struct Removal
    {
        QString path;
        ~Removal() { removeTree(path); }
    } removal{folder};

    const QString application = folder + QStringLiteral("/Enlumo");
    if (run(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), plan.targetAppPath, application}).status != 0)
        throw InstallerError::installationFailed(QStringLiteral("Testkopie fehlgeschlagen"));
    const QByteArray reference = AtomicFile::read(application + QLatin1Char('/') + BundleInfo::fileName());

    UpdateInstallPlan test = plan;
    test.targetAppPath = application;
    test.statusPath = folder + QStringLiteral("/status.json");
    verify(test);
    const QString backup = install(test);
    if (!exists(backup))
        throw InstallerError::installationFailed(QStringLiteral("Test: Backup fehlt"));
    rollback(application, backup);
    if (AtomicFile::read(application + QLatin1Char('/') + BundleInfo::fileName()) != reference)
        throw InstallerError::installationFailed(
            QStringLiteral("Test: Rückfall stellt Original nicht wieder her"));
    checkMetadata(applicationMetadata(application), test, false);
    checkIdentity(signatureInfo(application), test);

    UpdateInstallPlan wrong = test;
    wrong.expectedSHA256 = QString(64, u'0');
    bool refused = false;
    try {
        verify(wrong);
    } catch (const std::exception&) {
        refused = true;
    }
    if (!refused)
        throw InstallerError::installationFailed(QStringLiteral("Test: Falsche Prüfsumme akzeptiert"));
}

} // namespace EnlumoUpdater
