/*
 * Checks a downloaded release archive against an install plan and puts the unpacked application in
 * the place of the installed one. The entry function turns its arguments, or a claimed launch
 * request, into a plan and then runs a self-test, a verification or the install. An install waits
 * for the parent process to end, checks the archive and both bundles, copies the new bundle beside
 * the target and changes the two over by renames. A record beside the target names the copies, so
 * a later run can restore the target and clear what a killed one left.
 */
#include "EnlumoUpdater.h"

#include "InstallerError.h"
#include "core/Json.h"
#include "platform/AtomicFile.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignature.h"
#include "platform/FileDigest.h"
#include "platform/FileRead.h"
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
#include <QJsonDocument>
#include <QJsonObject>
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
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

// Handed to the relaunched application, which thereby inherits the helper's environment.
extern char** environ;

namespace EnlumoUpdater {

namespace {

// The team a plan has to name; checkPlan refuses any other before a bundle is looked at.
const QString team = QStringLiteral("K3VQX8RT2N");

// Matches whole arguments: "--plan=x" does not count as "--plan".
bool has(const QStringList& arguments, const char* option)
{
    return arguments.contains(QLatin1String(option));
}

// siblingOf("/u/a.zip", "b.json") gives "/u/b.json". Phases thus land beside the archive and
// verdicts beside the plan.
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

// A result that cannot be written is dropped without a word to the caller: the exit code and the
// steps after it stay as they were.
void writeStatus(const QString& path, const UpdateInstallResult& result)
{
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        UpdateHandover::writeJson(path, result.toJson());
    } catch (const AppError&) {
    }
}

// Signature and plan have to agree on both identifier and team. Applied to the installed bundle as
// well as the new one, so an update cannot change who signed the application.
void checkIdentity(const SignatureInfo& info, const UpdateInstallPlan& plan)
{
    if (info.identifier != plan.expectedBundleIdentifier ||
        info.teamIdentifier != plan.expectedTeamIdentifier)
        throw InstallerError::invalidApplication(
            QStringLiteral("Signature identity does not match the installed app."));
}

// With `release` false the identifier alone is compared. That is for the installed bundle, whose
// version and build are expected to differ from the release in the plan.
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

// Compares against ASCII ranges, as QChar's own digit test would also let digits of other scripts
// through.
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
    // A folder that cannot be opened counts as one without a match; the search goes on with its
    // siblings.
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.')
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(directory);
    // The order of readdir is unspecified. Sorted names make the result repeatable: with a match
    // under both "a" and "b", the one under "a" is returned.
    names.sort();
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat status;
        // lstat reports a link as a link, so a link to a folder is passed over here.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        struct stat info;
        // Info.json marks a bundle. One with another identifier, or with metadata that cannot be
        // read, is skipped as a whole, so a bundle nested inside it is not found.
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

// Tells a failure where the caller looks for it: a verify-only run through the verdict beside the
// plan, an install through the plan's status file. Without a remembered plan an install failure
// reaches just the system log and stderr, as the status path is not known.
void failurePath(const QStringList& arguments, const std::optional<UpdateInstallPlan>& remembered,
                 const QString& description, bool parentStillRunning)
{
    syslog(LOG_ERR, "Update-Helfer fehlgeschlagen: %s", description.toUtf8().constData());
    if (has(arguments, "--verify-only")) {
        try {
            // Parsed once more because the plan's path is needed even when the plan itself could
            // not be read. If the arguments are what failed, this throws again and no verdict is
            // written.
            const Arguments parsed = parseArguments(arguments);
            writeStatus(siblingOf(parsed.plan, UpdateHandover::verdictName),
                        {false,
                         QStringLiteral("Übergabe an den Update-Helfer fehlgeschlagen: ") + description,
                         remembered ? remembered->expectedVersion : QString(), std::nullopt});
        } catch (const AppError&) {
        }
    } else if (remembered) {
        // After a failed launch this replaces the success that installRun had already written to
        // the same file.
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

// Turns a failed check into a verdict with exit code 1 instead of letting it reach failurePath.
// The verdict file is written in both cases, so whoever waits for it gets an answer.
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

// Trimmed UTF-8 text, or the fallback when the bytes are not valid UTF-8 or hold nothing but white
// space: " no space\n" gives "no space", "\n" gives the fallback.
QString text(const QByteArray& bytes, const QString& fallback)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    // Asked after the conversion to QString, since that is when the decoding takes place. In
    // stateless mode a sequence cut off at the end counts as an error too.
    if (decoder.hasError())
        return fallback;
    const QString trimmed = decoded.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// Arguments with "--plan" are used as they are. Otherwise the launch request in the update folder
// supplies them, and is used up by doing so.
QStringList effectiveArguments(const QStringList& realArguments)
{
    if (has(realArguments, "--plan"))
        return realArguments;
    // canonicalFilePath is empty for a folder that does not exist, and resolves links, so the
    // request is checked against the real path.
    const QString folder = QFileInfo(UpdateHandover::updateFolder()).canonicalFilePath();
    if (folder.isEmpty())
        throw InstallerError::invalidArguments();
    const QString request = folder + QLatin1Char('/') + UpdateHandover::launchRequestName;
    const QString claimed = folder + QStringLiteral("/claimed-") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                            QStringLiteral(".json");
    // The rename is the claim: of two helpers started together one moves the file, and the other
    // finds nothing under the old name and fails. The random name keeps claims apart.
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

    // The read is capped, so an oversized file is refused as an invalid request instead of being
    // loaded whole.
    const FileRead::Result file = FileRead::whole(claimed, UpdateLaunchRequest::maximumBytes);
    if (file.failure == FileRead::Failure::TooLarge)
        throw InstallerError::invalidArguments();
    if (!file.read())
        throw FileError(QStringLiteral("%1 konnte nicht gelesen werden: %2").arg(claimed, file.reason()));
    UpdateLaunchRequest accepted;
    try {
        // The clock is passed in seconds with a fraction, hence milliseconds divided by 1000.0.
        accepted =
            UpdateLaunchRequest::accept(file.bytes, folder, QDateTime::currentMSecsSinceEpoch() / 1000.0);
    } catch (const LaunchRequestRefused&) {
        throw InstallerError::invalidArguments();
    }
    // The program's own name stays the first argument; value(0) gives an empty text if the list is
    // empty.
    return accepted.arguments(realArguments.value(0));
}

// Needs both options, each followed by a value, in either order. The plan's path comes back
// absolute, so it no longer depends on the working directory.
Arguments parseArguments(const QStringList& arguments)
{
    const qsizetype plan = arguments.indexOf(QStringLiteral("--plan"));
    if (plan < 0 || plan + 1 >= arguments.size())
        throw InstallerError::invalidArguments();
    const qsizetype parent = arguments.indexOf(QStringLiteral("--parent-pid"));
    if (parent < 0 || parent + 1 >= arguments.size())
        throw InstallerError::invalidArguments();
    // The text is checked by hand because toInt tolerates surrounding white space. One sign is
    // allowed here: "+42" gives 42, while "-5" passes as digits and is refused below.
    const QString value = arguments[parent + 1];
    const QStringView digits =
        value.startsWith(u'+') || value.startsWith(u'-') ? QStringView(value).mid(1) : QStringView(value);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        throw InstallerError::invalidArguments();
    bool fits = false;
    const int pid = value.toInt(&fits);
    // kill treats 0 and negative numbers as process groups, and process 1 does not end while the
    // system runs, so waiting for any of these would make no sense. A number beyond int is refused
    // as well.
    if (!fits || pid <= 1)
        throw InstallerError::invalidArguments();
    return {QFileInfo(arguments[plan + 1]).absoluteFilePath(), pid};
}

// Run before the plan is acted on: identifier and team are fixed in this program, and a SHA-256
// digest has 64 hex digits. Upper case is accepted, which is why the digest is lowered before each
// comparison.
void checkPlan(const UpdateInstallPlan& plan)
{
    if (plan.expectedBundleIdentifier != UpdateHandover::applicationIdentifier ||
        plan.expectedTeamIdentifier != team || !isHexDigits(plan.expectedSHA256, 64))
        throw InstallerError::invalidArguments();
}

// Requires identifier, version and build together, so the callers can compare them without testing
// for gaps.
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
    // Translates the signature layer's errors into InstallerError, so that the callers deal with
    // one type.
    try {
        const BundleSignature::Manifest manifest = BundleSignature::checkRequirement(bundle);
        return {manifest.identifier, manifest.team};
    } catch (const BundleSignature::SignatureError& error) {
        using Kind = BundleSignature::SignatureError::Kind;
        switch (error.kind()) {
        case Kind::Unreadable: {
            // Takes what stands between the first "(" and the next ")": "failed (13) here" gives
            // "13". Without a bracket the number is empty.
            const QString number =
                error.message().section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
            throw InstallerError::invalidApplication(
                QStringLiteral("Could not read code signature (%1).").arg(number));
        }
        case Kind::Identity:
            throw InstallerError::invalidApplication(QStringLiteral("Could not inspect signing identity."));
        case Kind::NoTrustedKey:
        // These kinds keep the signature layer's own sentence, thrown after the switch.
        case Kind::Invalid:
            break;
        }
        throw InstallerError::invalidApplication(error.message());
    }
}

// Unpacks into a fresh private folder and makes the content read-only, so it stays as it was
// checked. On success the caller owns the folder and has to pass it to detachDiskImage.
UnpackedArchive attachDiskImage(const QString& archive)
{
    // mkdtemp replaces the six X in this buffer, so the folder's real name is read from it after
    // the call.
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
        // The folder already exists at this point, and the caller gets no handle to remove it
        // with.
        detachDiskImage(unpacked);
        throw InstallerError::invalidDiskImage(
            text(error.message().toUtf8(), QStringLiteral("Could not unpack archive.")));
    }
    return unpacked;
}

void detachDiskImage(const UnpackedArchive& unpacked)
{
    // Entries cannot be deleted from a folder without write permission, so the read-only bits are
    // lifted first.
    ReleaseArchive::makeWritable(unpacked.folder);
    QDir(unpacked.folder).removeRecursively();
}

// Tries the usual place at the top of the archive first and walks the tree only if that has no
// bundle with the identifier. An unreadable bundle there is no failure yet.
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

// The whole check without touching the installed application; it returns normally or throws. The
// phases it writes beside the archive let a waiting caller show progress.
void verify(const UpdateInstallPlan& plan)
{
    const QString archive = plan.dmgPath;
    phase(archive, QStringLiteral("Helfer gestartet · Archiv-Prüfsumme prüfen"));
    // The digest comes first, so nothing is unpacked from an archive that differs from the plan.
    if (FileDigest::sha256Hex(archive) != plan.expectedSHA256.toLower())
        throw InstallerError::checksumMismatch();

    phase(archive, QStringLiteral("Signatur der installierten App prüfen"));
    // The installed bundle is held to identifier and signature alone, as its version is the old
    // one.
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
        // The unpacked folder goes on failure too; the error is then passed on unchanged.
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

    // Starts as the real arguments, so failurePath has something to look at even when
    // effectiveArguments throws.
    QStringList arguments = realArguments;
    std::optional<UpdateInstallPlan> remembered;
    try {
        arguments = effectiveArguments(realArguments);
        const Arguments parsed = parseArguments(arguments);
        // Written before the plan is read, so a waiting caller sees early that the helper runs.
        // Unlike the later phases, a failed write ends the run here: the verdict would have to go
        // into the same folder.
        if (has(arguments, "--verify-only"))
            UpdateHandover::writePhase(siblingOf(parsed.plan, UpdateHandover::phaseName), firstPhase);
        const UpdateInstallPlan plan = UpdateInstallPlan::fromJson(AtomicFile::read(parsed.plan));
        checkPlan(plan);
        // Placed before the plan is remembered, so a failed self-test of an ordinary run neither
        // writes the status file nor launches the application.
        if (has(arguments, "--self-test")) {
            selfTest(plan);
            std::printf("%s\n", selfTestPassed.toUtf8().constData());
            return 0;
        }
        remembered = plan;
        // Runs before verification and install alike, since both need a whole bundle at the
        // target.
        finishInterruptedSwaps(plan.targetAppPath);
        if (has(arguments, "--verify-only"))
            return verifyOnly(plan, parsed.plan);
        return installRun(plan, parsed.plan, parsed.parentPID, clock);
    } catch (const InstallerError& error) {
        // InstallerError is caught apart because its kind tells whether the parent still runs, and
        // that decides about the relaunch.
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
    // A tool that was stopped is reported by name as a timeout, so callers have to judge the exit
    // status alone.
    if (result.wasTerminated)
        throw InstallerError::installationFailed(QStringLiteral("Zeitüberschreitung bei ") + executable);
    return {result.status, result.stdoutBytes, result.stderrBytes};
}

// Seconds from a steady clock: setting the system time neither shortens nor lengthens a wait.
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
    // Signal 0 tests for the process without sending anything. EPERM means it exists but belongs
    // to another user, so it counts as running.
    const auto alive = [pid] { return ::kill(pid, 0) == 0 || errno == EPERM; };
    while (alive()) {
        // Checked after the process, so an exit right at the limit still counts. With steps of 0.2
        // in 60 seconds that makes about 300 looks.
        if (!(clock.now() < deadline))
            throw InstallerError::parentStillRunning();
        clock.sleep(0.2);
    }
}

namespace {

// A copy of a bundle with its modes and links, by cp. The copy dies with
// the helper: one that went on after it was killed would write into the
// staged copy that the next run removes.
ToolResult copyTree(const QString& from, const QString& to)
{
    // The target name must be unused: cp would place the copy inside an existing folder instead of
    // giving it that name.
    return run(QStringLiteral("/usr/bin/setpriv"),
               {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"),
                QStringLiteral("/bin/cp"), QStringLiteral("-a"), from, to});
}

void removeTree(const QString& path)
{
    ReleaseArchive::makeWritable(path);
    QDir(path).removeRecursively();
}

// Looks at the entry itself, so a link pointing nowhere exists too. Any lstat failure counts as
// absent.
bool exists(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Used on the unpacked bundle, on its copy beside the target and again at the target, so each move
// is followed by the same checks.
void checkRelease(const QString& bundle, const UpdateInstallPlan& plan)
{
    checkMetadata(applicationMetadata(bundle), plan, true);
    checkIdentity(signatureInfo(bundle), plan);
}

// Begins with a space because it is appended straight to an error text.
const QString ownershipHint = QStringLiteral(" If Enlumo is owned by another user, install the archive "
                                             "manually or correct the application permissions.");

// These names are how a later run recognises leftovers. Changing one would leave copies and
// records of an interrupted run lying about unnoticed.
const QString swapPrefix = QStringLiteral(".Enlumo-swap-");
const QString stagedPrefix = QStringLiteral(".Enlumo-update-");
const QString backupPrefix = QStringLiteral(".Enlumo-backup-");

// The names one install uses beside its target, and its record there.
struct Swap
{
    QString target;
    QString staged;
    QString backup;
    QString journal; // empty for a backup not named by an install

    // For "/opt/Enlumo" and "ABC" the names are "/opt/.Enlumo-update-ABC",
    // "/opt/.Enlumo-backup-ABC" and "/opt/.Enlumo-swap-ABC.json". All lie in the target's own
    // folder, because a rename cannot cross file systems.
    static Swap named(const QString& target, const QString& unique)
    {
        const QString folder = QFileInfo(target).absolutePath() + QLatin1Char('/');
        return {target, folder + stagedPrefix + unique, folder + backupPrefix + unique,
                folder + swapPrefix + unique + QStringLiteral(".json")};
    }

    // Recorded before anything is copied beside the target.
    static Swap begin(const QString& target)
    {
        const Swap swap = named(target, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        try {
            // Holds the target's file name, not its path, by which finishInterruptedSwaps tells
            // its own records from those of another bundle in the folder. A folder without write
            // permission shows up here, before any copying.
            AtomicFile::write(swap.journal, QJsonDocument(QJsonObject{{QStringLiteral("target"),
                                                                       QFileInfo(target).fileName()}})
                                                .toJson(QJsonDocument::Compact));
        } catch (const AppError& error) {
            throw InstallerError::installationFailed(error.message() + ownershipHint);
        }
        return swap;
    }

    // The install whose kept bundle is `backup`.
    static Swap ofBackup(const QString& target, const QString& backup)
    {
        // Gets the names back from the backup alone: "/opt/.Enlumo-backup-ABC" beside
        // "/opt/Enlumo" yields "ABC" and with it the record. A backup of another name or place
        // gets ".aside" for the staged name and no record.
        const QFileInfo kept(QDir::cleanPath(QFileInfo(backup).absoluteFilePath()));
        const QString place = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
        if (kept.fileName().startsWith(backupPrefix) &&
            kept.absolutePath() == QFileInfo(place).absolutePath())
            return named(place, kept.fileName().mid(backupPrefix.size()));
        return {place, kept.filePath() + QStringLiteral(".aside"), kept.filePath(), QString()};
    }

    // Once the run needs neither copy any more.
    void drop() const
    {
        // A record removed while a copy still lies there would leave that copy unknown to the next
        // run, so callers remove the copies first.
        if (!journal.isEmpty())
            QFile::remove(journal);
    }
};

// Between the two renames that stand in for an exchange no bundle is at the
// target. A guard forked before the first puts the kept bundle back should
// the helper die before the second; it holds the record locked until then,
// so the next run waits for it.
class Guard
{
public:
    explicit Guard(const Swap& swap)
    {
        if (swap.journal.isEmpty())
            return;
        m_lock = ::open(QFile::encodeName(swap.journal).constData(), O_RDONLY | O_CLOEXEC);
        int channel[2];
        // If the lock or the channel cannot be had, no guard is started and the swap goes on
        // without one.
        if (m_lock < 0 || !lock(m_lock) || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
            return;
        // Prepared before the fork: the guard makes system calls only, so it
        // syncs the folder itself rather than through FileSync.
        const QByteArray kept = QFile::encodeName(swap.backup);
        const QByteArray target = QFile::encodeName(swap.target);
        const QByteArray folder = QFile::encodeName(QFileInfo(swap.target).absolutePath());
        // The child shares the locked file description, so the lock outlives the helper and ends
        // when both have closed it.
        const pid_t guard = ::fork();
        if (guard == 0) {
            ::close(channel[0]);
            // One received byte means the renames are over. If the helper dies its end closes,
            // recv returns 0, and the guard goes on to look at the target.
            char done = 0;
            ssize_t got = 0;
            do
                got = ::recv(channel[1], &done, 1, 0);
            while (got < 0 && errno == EINTR);
            struct stat status;
            // Acts just when the target is truly missing, so a bundle that already arrived there
            // is not replaced by the old one.
            if (got != 1 && ::lstat(target.constData(), &status) != 0 && errno == ENOENT &&
                ::rename(kept.constData(), target.constData()) == 0) {
                const int listing = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (listing >= 0) {
                    ::fsync(listing);
                    ::close(listing);
                }
            }
            ::_exit(0);
        }
        ::close(channel[1]);
        if (guard < 0) {
            ::close(channel[0]);
            return;
        }
        m_guard = guard;
        m_channel = channel[0];
    }
    ~Guard()
    {
        if (m_guard > 0) {
            // Tells the guard to stand down, then collects it so no zombie remains. MSG_NOSIGNAL
            // keeps a guard that is already gone from ending the helper with SIGPIPE.
            const char done = 1;
            (void)!::send(m_channel, &done, 1, MSG_NOSIGNAL);
            ::close(m_channel);
            while (::waitpid(m_guard, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        // Last, after the guard has ended: this releases the lock for a waiting run.
        if (m_lock >= 0)
            ::close(m_lock);
    }
    // An instance owns two descriptors and a child process; a copy would close and wait a second
    // time.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Blocks until the lock is free and retries after a signal. There is no unlock: closing the
    // descriptor does it.
    static bool lock(int fd)
    {
        int result = 0;
        do
            result = ::flock(fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        return result == 0;
    }

private:
    int m_lock = -1;
    int m_channel = -1;
    pid_t m_guard = -1;
};

// What a swap did: 0 or the failure's errno, and whether the bundles changed
// places all the same (only a sync of the folder failed).
struct Swapped
{
    int error = 0;
    bool done = false;
};

// Puts `from` at the target in one step, what was there ending at `keptAs`.
// Every rename is followed by a sync of the folder, so that a swap once
// reported stays done across a power cut.
Swapped swapIn(const QString& from, const QString& keptAs, const Swap& swap)
{
    using FileSync::Existing;
    // Keeps the errno of the first failed sync; later ones do not overwrite it.
    int unsynced = 0;
    // A rename that took place counts, its failed sync noted for the end.
    const auto renamed = [&unsynced](const QString& source, const QString& target, Existing existing) {
        bool moved = false;
        if (!FileSync::rename(source, target, existing, &moved) && moved && unsynced == 0)
            unsynced = errno;
        return moved;
    };
    // With old at the target and new at the staged name, the exchange leaves new at the target and
    // old at the staged name; the second rename moves old to the backup name. The target is
    // occupied throughout.
    if (renamed(from, swap.target, Existing::Exchange)) {
        if (!renamed(from, keptAs, Existing::Replace)) {
            // Saved first, as the rename back may change errno.
            const int error = errno;
            // Back as they were: the caller's clean-up removes what is at `from`.
            renamed(from, swap.target, Existing::Exchange);
            return {error, false};
        }
        return {unsynced, true};
    }
    // These three codes say the exchange is not supported. Any other is a real failure, with both
    // bundles still where they were.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return {errno, false};
    // A file system without the exchange: two renames in the same folder,
    // the guard standing by between them.
    const Guard guard(swap);
    if (!renamed(swap.target, keptAs, Existing::Replace))
        return {errno, false};
    // Called at the one moment when the target is empty, so an interruption can be staged exactly
    // there.
    if (swapSeam().betweenRenames)
        swapSeam().betweenRenames();
    if (!renamed(from, swap.target, Existing::Replace)) {
        const int error = errno;
        // The old bundle returns to the target before the failure is reported.
        renamed(keptAs, swap.target, Existing::Replace);
        return {error, false};
    }
    return {unsynced, true};
}

// The kept bundle back at the target; what stood there goes to the staged
// name. 0 or the failure's errno.
int putBack(const Swap& swap)
{
    // No backup means the bundles have not changed places, so there is nothing to undo.
    if (!exists(swap.backup))
        return 0;
    if (!exists(swap.target))
        return FileSync::rename(swap.backup, swap.target, FileSync::Existing::Replace) ? 0 : errno;
    // Afterwards the old bundle is at the target and the new one at the staged name, where the
    // callers remove it. A swap that took place but was not synced also counts as an error.
    return swapIn(swap.backup, swap.staged, swap).error;
}

} // namespace

// One instance for the whole process, so a hook set here is seen by each later swap.
SwapSeam& swapSeam()
{
    static SwapSeam seam;
    return seam;
}

// Installs the plan's release and returns the path of the kept old bundle. Backup and record still
// exist then: the caller has to end with rollback, or remove the backup and drop the record.
QString install(const UpdateInstallPlan& plan)
{
    // Cleaned absolute paths, since the names beside the target are derived from its folder and a
    // trailing slash would give the wrong one.
    const QString archive = QDir::cleanPath(QFileInfo(plan.dmgPath).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(plan.targetAppPath).absoluteFilePath());
    if (!QFileInfo(archive).isFile() || !QFileInfo(target).isDir() ||
        !QFileInfo(target + QLatin1Char('/') + BundleInfo::fileName()).isFile())
        throw InstallerError::invalidArguments();
    // Everything is checked again without relying on an earlier verify-only run, as files may have
    // changed in between.
    if (FileDigest::sha256Hex(archive) != plan.expectedSHA256.toLower())
        throw InstallerError::checksumMismatch();
    checkMetadata(applicationMetadata(target), plan, false);
    checkIdentity(signatureInfo(target), plan);

    const UnpackedArchive unpacked = attachDiskImage(archive);
    // Removes the unpacked folder on each way out, including the exceptions below.
    const struct Detach
    {
        const UnpackedArchive& unpacked;
        ~Detach() { detachDiskImage(unpacked); }
    } detach{unpacked};

    const QString found = findApplication(unpacked.folder, plan.expectedBundleIdentifier);
    checkRelease(found, plan);

    const Swap swap = Swap::begin(target);
    try {
        // Modes and links kept; the unpacked folders' read-only bits are
        // lifted again on the copy.
        const ToolResult copy = copyTree(found, swap.staged);
        if (copy.status != 0)
            throw InstallerError::installationFailed(
                text(copy.standardError, QStringLiteral("copy failed.")));
        ReleaseArchive::makeWritable(swap.staged);
        // The copy is what will run, so it has to pass the checks itself before it may take the
        // target's place.
        checkRelease(swap.staged, plan);

        if (const Swapped swapped = swapIn(swap.staged, swap.backup, swap); swapped.error != 0) {
            // Swapped but not on disk: the old bundle goes back before the failure is told.
            if (swapped.done)
                putBack(swap);
            throw InstallerError::installationFailed(QString::fromLocal8Bit(std::strerror(swapped.error)) +
                                                     ownershipHint);
        }
        try {
            // If the check at the final place fails, putBack moves the new bundle to the staged
            // name and the outer handler deletes it there.
            checkRelease(target, plan);
        } catch (...) {
            putBack(swap);
            throw;
        }
    } catch (...) {
        // The copy first, then its record.
        if (exists(swap.staged))
            removeTree(swap.staged);
        swap.drop();
        throw;
    }
    return swap.backup;
}

// Cleans up after runs that ended midway. For each record naming this target it makes sure a
// bundle stands there, then removes the copies and the record. Records that cannot be opened or
// name another bundle are left alone.
void finishInterruptedSwaps(const QString& target)
{
    const QString cleaned = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    const QDir folder(QFileInfo(cleaned).absolutePath());
    // The read clears what a record's write cut short left in the folder.
    try {
        AtomicFile::read(folder.filePath(swapPrefix + QStringLiteral(".json")));
    } catch (const AppError&) {
    }
    // The names begin with a dot, so the listing has to ask for hidden files.
    for (const QString& name :
         folder.entryList({swapPrefix + QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
        const QString journal = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const struct Closer
        {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // A guard still at work holds the record until the bundle is back.
        Guard::lock(fd);
        QString named;
        try {
            // Read after the lock is held, since the run that owned the record may have removed it
            // while this one waited.
            named = Json::parseObject(AtomicFile::read(journal), QString())
                        .value(QStringLiteral("target"))
                        .toString();
        } catch (const AppError&) {
            // Finished meanwhile, or not ours.
            continue;
        }
        if (named != QFileInfo(cleaned).fileName())
            continue;
        // From ".Enlumo-swap-ABC.json" the prefix takes 13 characters and ".json" the last 5,
        // leaving "ABC".
        const Swap swap = Swap::named(cleaned, name.mid(swapPrefix.size()).chopped(5));
        // Whichever bundle stands in its place is whole: both only ever got
        // there by a rename.
        for (const QString& kept : {swap.backup, swap.staged}) {
            bool renamed = false;
            // The copies go only once the bundle put back is on disk.
            if (!exists(cleaned) && exists(kept) &&
                !FileSync::rename(kept, cleaned, FileSync::Existing::Replace, &renamed) && renamed)
                throw InstallerError::installationFailed(
                    QStringLiteral("The bundle put back at %1 is not on disk: %2")
                        .arg(cleaned, QString::fromLocal8Bit(std::strerror(errno))));
        }
        // Checked before the deletion below: with no bundle at the target, the copies and the
        // record are kept.
        if (!exists(cleaned))
            throw InstallerError::installationFailed(
                QStringLiteral("No bundle could be put back at %1.").arg(cleaned));
        for (const QString& copy : {swap.staged, swap.backup}) {
            if (exists(copy))
                removeTree(copy);
        }
        // After the copies, so a run killed during their removal is picked up again by the next
        // one.
        swap.drop();
    }
}

// Starts the application without waiting for it. No error means that it was started, not that it
// kept running.
void launchApplication(const QString& bundle)
{
    const QByteArray program = QFile::encodeName(bundle + QStringLiteral("/bin/enlumo"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The application outlives the helper, so it gets /dev/null for its three standard streams
    // instead of the helper's.
    for (int stream = 0; stream < 3; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own detaches the application from the helper's terminal and signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw InstallerError::installationFailed(QStringLiteral("Could not relaunch Enlumo."));
}

// Undoes an install from its backup path. Without a backup it does nothing; otherwise the old
// bundle returns, then the new one and the record are removed. If the return fails, it throws with
// copies and record left in place.
void rollback(const QString& target, const std::optional<QString>& backup)
{
    if (!backup || !exists(*backup))
        return;
    const Swap swap = Swap::ofBackup(target, *backup);
    if (const int error = putBack(swap))
        throw InstallerError::installationFailed(
            QStringLiteral("The new app did not launch and restoring the previous app failed: ") +
            QString::fromLocal8Bit(std::strerror(error)));
    if (exists(swap.staged))
        removeTree(swap.staged);
    swap.drop();
}

// The order matters: the parent has to be gone before its bundle is replaced, and the backup stays
// until the new application has been started.
int installRun(const UpdateInstallPlan& plan, const QString& planPath, int parentPID, const Clock& clock)
{
    waitForProcessToExit(parentPID, clock);
    const QString backup = install(plan);
    // Written before the launch, so the new application can find the result as soon as it starts.
    writeStatus(plan.statusPath, {true,
                                  QStringLiteral("Enlumo wurde auf Version %1 (Build %2) aktualisiert.")
                                      .arg(plan.expectedVersion, plan.expectedBuild),
                                  plan.expectedVersion, plan.expectedBuild});
    try {
        launchApplication(plan.targetAppPath);
    } catch (const InstallerError&) {
        // The rollback's own failure takes the launch error's place.
        rollback(plan.targetAppPath, backup);
        // After the rollback the target holds the old bundle again, and failurePath starts that
        // one.
        throw;
    }
    // From here there is no way back. Backup, record, archive and plan go in that order, so a kill
    // in between leaves at worst files whose record still exists or that no longer matter to the
    // bundle.
    removeTree(backup);
    Swap::ofBackup(plan.targetAppPath, backup).drop();
    QFile::remove(plan.dmgPath);
    QFile::remove(planPath);
    return 0;
}

// Plays through verification, install and rollback on a copy of the installed application in a
// temporary folder. The real bundle is just read, and archive and plan stay, since installRun is
// what deletes them.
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
    if (copyTree(plan.targetAppPath, application).status != 0)
        throw InstallerError::installationFailed(QStringLiteral("Testkopie fehlgeschlagen"));
    // Kept as bytes from before the install, to show later that the old bundle really came back.
    const QByteArray reference = AtomicFile::read(application + QLatin1Char('/') + BundleInfo::fileName());

    // Redirected to the copy; archive and expected values stay those of the real plan.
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
    // A matching Info.json says nothing about the other files, so the signature is checked as
    // well.
    checkMetadata(applicationMetadata(application), test, false);
    checkIdentity(signatureInfo(application), test);

    // The counter-check: with another digest in the plan, verify has to throw. Without this, a
    // verification that accepts everything would pass the test.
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
