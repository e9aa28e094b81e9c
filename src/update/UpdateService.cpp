/*
 * Finds a newer release, downloads it, hands it to the installer helper and reports how the last
 * installation went. check fetches the feed and compares it with the running version.
 * prepareForInstallation downloads the archive into a folder of its own, checks size and checksum,
 * has scheduleInstallation write the plan and lets the helper verify it. launchScheduledInstaller
 * starts the installation itself and does nothing unless a plan is scheduled at that moment. The
 * scheduled plan and helper paths are shared by these calls and guarded by m_lock. The helper is
 * spoken to through files in the update folder.
 */
#include "UpdateService.h"

#include "EnlumoBuild.h"
#include "NativeUpdateError.h"
#include "UpdateAddress.h"
#include "UpdateCompletionGate.h"
#include "UpdateHandover.h"
#include "UpdateInstallPlan.h"
#include "UpdateLaunchRequest.h"
#include "platform/AtomicFile.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignature.h"
#include "platform/FileDigest.h"
#include "platform/FileSync.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent>
#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <typeinfo>

namespace {

const QString checkAtLaunchKey = QStringLiteral("Enlumo_update_check_at_launch");
// trustedOnHost accepts only archives directly in this folder, so moving releases on the server
// means changing this too.
const QString releaseFolder = QStringLiteral("/updates/Enlumo/");
// Used both as the HTTP client's body limit and in the later check of the answer, where exactly
// 999999 bytes still pass.
constexpr qint64 maximumFeedBytes = 999999;

// Dot-separated runs of ASCII digits, each within 64 bits, fewer than 40 characters.
bool numeric(const QString& text)
{
    if (text.isEmpty() || text.size() >= 40)
        return false;
    // split keeps empty pieces here, so "1..3" and "1.3." are refused while "1.10.3" passes.
    for (const QStringView piece : QStringView(text).split(QLatin1Char('.'))) {
        if (piece.isEmpty())
            return false;
        // The range is compared directly because QChar::isDigit also accepts digits of other
        // scripts.
        if (!std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        // 9223372036854775807 still fits; one more makes the conversion fail, and with it the
        // whole text.
        bool fits = false;
        (void)piece.toLongLong(&fits);
        if (!fits)
            return false;
    }
    return true;
}

// Reads a version leniently for comparing, where numeric is strict. " v1.10b.3" gives 1, 10, 3 and
// "1.x" gives 1, 0. Empty pieces are dropped instead of counting 0, so "1..3" gives 1, 3, and an
// empty text gives an empty list.
QList<qint64> parts(const QString& text)
{
    QStringView trimmed(text);
    const auto strip = [](QChar c) { return c == u'v' || c == u'V' || c == u' '; };
    while (!trimmed.isEmpty() && strip(trimmed.front()))
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && strip(trimmed.back()))
        trimmed.chop(1);
    QList<qint64> numbers;
    for (const QStringView piece : trimmed.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        // The leading run of number characters; one that is not plain ASCII
        // digits or too large counts 0.
        qsizetype length = 0;
        while (length < piece.size() && piece[length].isDigit())
            ++length;
        bool fits = false;
        const QStringView run = piece.left(length);
        const bool ascii =
            std::all_of(run.begin(), run.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        // An empty run passes the ASCII test but fails the conversion, so a piece such as "beta"
        // counts 0 and still holds its place in the list.
        const qint64 value = ascii ? run.toLongLong(&fits) : 0;
        numbers.append(fits ? value : 0);
    }
    return numbers;
}

// The error's type stands for the platform's error domain.
QString typeName(const std::exception& error)
{
    int status = 0;
    // The demangler returns a buffer from malloc, or null on failure, hence std::free below; on
    // failure the raw type name is used.
    char* readable = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && readable ? readable : typeid(error).name());
    std::free(readable);
    // An error thrown with its cause is named as itself.
    const QString wrapper = QStringLiteral("std::_Nested_exception<");
    // std::_Nested_exception<AppError> becomes AppError; the 1 taken off the length is the closing
    // bracket.
    if (name.startsWith(wrapper) && name.endsWith(QLatin1Char('>')))
        name = name.mid(wrapper.size(), name.size() - wrapper.size() - 1);
    return name;
}

// Leaves the text as it is and only fills in for an empty one, so that comparisons have numbers to
// work on.
QString normalisedVersion(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

UpdateService::Configuration UpdateService::defaults()
{
    Configuration configuration;
    configuration.host = UpdateAddress::host();
    configuration.feedURL = QUrl(UpdateAddress::feedURL());
    // Running bundle and install places are looked up at each use (left empty).
    return configuration;
}

UpdateService::UpdateService(Configuration configuration) : m_configuration(std::move(configuration)) {}

UpdateService& UpdateService::shared()
{
    // Built on the first call; the language runs this initialisation once even if several threads
    // arrive together.
    static UpdateService instance(defaults());
    return instance;
}

QString UpdateService::defaultFeedURL()
{
    return UpdateAddress::feedURL();
}

bool UpdateService::checksAtLaunch()
{
    // A setting that was never written counts as switched on.
    return Settings::open()->value(checkAtLaunchKey, true).toBool();
}

void UpdateService::setChecksAtLaunch(bool value)
{
    auto settings = Settings::open();
    settings->setValue(checkAtLaunchKey, value);
    settings->sync();
}

QString UpdateService::currentVersion()
{
    // If the build carries no version, 0.0.0 makes a release of 0.0.1 or later count as newer.
    return normalisedVersion(QString::fromLatin1(EnlumoBuild::version), QStringLiteral("0.0.0"));
}

QString UpdateService::currentBuild()
{
    return normalisedVersion(QString::fromLatin1(EnlumoBuild::build), QStringLiteral("0"));
}

// Decides whether a feed entry is complete enough to install from. prepareForInstallation
// dereferences build, sha256 and size after this check without testing them again, so
// supportsAutomaticInstallation has to be what refuses an entry lacking a checksum or a size. An
// absent minimum system version is accepted, a malformed one is not.
bool UpdateService::validRelease(const UpdateInfo& info)
{
    if (!numeric(info.version))
        return false;
    // The build must be a single whole number: "125" passes, "1.25" does not.
    if (!info.build || !numeric(*info.build) || info.build->contains(QLatin1Char('.')))
        return false;
    if (!info.supportsAutomaticInstallation())
        return false;
    // 2000000000 itself is allowed; the download limit in prepareForInstallation lies one byte
    // above it.
    if (info.size && *info.size > 2000000000)
        return false;
    return !info.minimumMacOS || numeric(*info.minimumMacOS);
}

// Accepts an address only if it is https on the given host and names one archive directly in the
// release folder. User data, a query or a fragment is refused outright instead of being ignored,
// so an accepted address has just one shape.
bool UpdateService::trustedOnHost(const QUrl& url, const QString& host)
{
    if (url.scheme() != QLatin1String("https"))
        return false;
    if (url.host().isEmpty() || url.host().toLower() != host.toLower())
        return false;
    // port() gives -1 when the address names none, which for https means 443.
    if (url.port() != -1 && url.port() != 443)
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // Decoded before the tests, so that an escaped slash or dot is judged as the character it
    // stands for.
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(releaseFolder) || path.contains(QLatin1String("..")))
        return false;
    if (!path.endsWith(QLatin1String(".tar.xz")))
        return false;
    // What follows the folder must be a bare file name: a.tar.xz passes, sub/a.tar.xz does not.
    return !path.mid(releaseFolder.size()).contains(QLatin1Char('/'));
}

// The second argument has no influence: the host always comes from UpdateAddress, whereas
// trustsDownloadURL goes by the configured one.
bool UpdateService::isTrustedDownloadURL(const QUrl& url, const QString&)
{
    return trustedOnHost(url, UpdateAddress::host());
}

bool UpdateService::trustsDownloadURL(const QUrl& url) const
{
    return trustedOnHost(url, m_configuration.host);
}

// The result describes a as seen from b: descending means a is the newer one. Pieces are compared
// as numbers from the left, and a missing piece counts 0, so "1.10" is newer than "1.9", and "1.2"
// is the same as "1.2.0".
UpdateService::Ordering UpdateService::compareVersions(const QString& a, const QString& b)
{
    const QList<qint64> left = parts(a);
    const QList<qint64> right = parts(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y ? Ordering::descending : Ordering::ascending;
    }
    return Ordering::same;
}

// Rethrowing is how the type behind an exception_ptr is found out. Only the code of a
// DeviceHttpError decides; an error of another type is final.
bool UpdateService::retryable(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DeviceHttpError& failure) {
        const int code = failure.code();
        return code == -1009 || code == -1005 || code == -1004 || code == -1006 || code == -1001;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> UpdateService::pause(std::chrono::milliseconds delay, std::optional<CancelToken> cancel)
{
    // Slices, so a cancellation ends the wait promptly; the monotonic clock
    // decides, since a timer may fire a little early.
    const auto end = std::chrono::steady_clock::now() + delay;
    // The time left is worked out anew for each slice: a delay of 120 ms takes at least three
    // sleeps, the first two of 50 ms.
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        // The cast cuts off fractions, so with 0.4 ms left it gives 0; the added millisecond keeps
        // the loop from spinning on sleeps of zero length.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1);
        co_await QCoro::sleepFor(std::min(left, std::chrono::milliseconds(50)));
        // Looked at after each slice, so a delay of zero returns without checking the token.
        if (cancel)
            cancel->check();
    }
}

QString UpdateService::networkMessage(const DeviceHttpError& error)
{
    return QStringLiteral(
               "Der Updateserver ist derzeit nicht erreichbar (Netzwerkfehler %1). Bitte später erneut "
               "versuchen. Daraus lässt sich keine fehlende Netzwerkfreigabe ableiten.")
        .arg(error.code());
}

// Describes an error and its nested causes, outermost first, as "type (code): text" joined by
// arrows. It stops after four entries, so a long chain cannot swell the message. Types that carry
// no code show 0.
QString UpdateService::diagnostic(const std::exception& error)
{
    QStringList items;
    const std::exception* current = &error;
    std::exception_ptr keep;
    while (current && items.size() < 4) {
        int code = 0;
        if (const auto* http = dynamic_cast<const DeviceHttpError*>(current))
            code = http->code();
        else if (const auto* update = dynamic_cast<const NativeUpdateError*>(current))
            code = static_cast<int>(update->kind());
        items.append(
            QStringLiteral("%1 (%2): %3").arg(typeName(*current)).arg(code).arg(errorText(*current)));
        const auto* nested = dynamic_cast<const std::nested_exception*>(current);
        if (!nested || !nested->nested_ptr())
            break;
        // nested points into the exception that keep may be holding, so the pointer to the next
        // cause is fetched before the old one is released.
        keep = nested->nested_ptr();
        // Stays null if the cause is not a std::exception, which ends the loop with the entries
        // gathered so far.
        current = nullptr;
        try {
            std::rethrow_exception(keep);
        } catch (const std::exception& inner) {
            current = &inner;
            // The object lives on in `keep` after the handler ends.
        } catch (...) {
        }
    }
    return items.join(QStringLiteral(" → "));
}

// Turns errors derived from std::exception into a failed result with a readable message. The
// special handlers stand before the general one, since the first match wins and the wording for
// feed and network errors would be lost otherwise.
QCoro::Task<UpdateCheckResult> UpdateService::check(std::optional<CancelToken> cancel)
{
    const QUrl feed = m_configuration.feedURL;
    if (!feed.isValid() || feed.isRelative())
        co_return UpdateCheckResult::failed(QStringLiteral("Ungültige Update-Adresse: ") + feedURLString());
    try {
        // Awaited inside the try on purpose: passing the task on unawaited would let its errors
        // arrive outside these handlers.
        co_return co_await fetchAndJudge(cancel);
    } catch (const UpdateFeedError& error) {
        co_return UpdateCheckResult::failed(
            QStringLiteral("Der Updatefeed enthält kein gültiges appcast.json: ") + error.message());
    } catch (const DeviceHttpError& error) {
        co_return UpdateCheckResult::failed(networkMessage(error));
    } catch (const std::exception& error) {
        co_return UpdateCheckResult::failed(errorText(error));
    }
}

QCoro::Task<UpdateCheckResult> UpdateService::fetchAndJudge(std::optional<CancelToken> cancel)
{
    const QUrl feed = m_configuration.feedURL;
    const QList<QSslCertificate> trusted = m_configuration.trustedCertificates;
    // Kept in a named variable because a coroutine lambda reads its captures from the closure, not
    // from its own frame; the closure must outlive each attempt that is awaited. The captures are
    // copies for the same reason.
    std::function<QCoro::Task<FeedAnswer>()> attempt = [feed, trusted, cancel]() -> QCoro::Task<FeedAnswer> {
        // A fresh client each attempt: nothing is kept from one to the next.
        DeviceHttpClient client(DeviceHttpClient::Options{
            .timeoutMs = 25000,
            .maxBodyBytes = maximumFeedBytes,
            .trustedCertificates = trusted,
            .idleTimeoutMs = 15000,
            .peer = DeviceHttpClient::Peer::server,
        });
        std::optional<DeviceHttpClient::Response> response;
        std::optional<int> refusedStatus;
        try {
            response = co_await client.send("GET", feed, {{"Cache-Control", "no-cache"}}, {}, cancel);
        } catch (const DeviceHttpError& error) {
            // An answer too large still says its status first.
            if (error.kind() != DeviceHttpError::Kind::tooLarge || error.status() == 0)
                throw;
            // Remembered so the status can be judged first: an oversized error page with status
            // 404 is reported as HTTP 404, not as an answer of the wrong size.
            refusedStatus = error.status();
        }
        if (refusedStatus)
            co_return FeedAnswer{*refusedStatus, {}, true};
        co_return FeedAnswer{response->status, response->body, false};
    };
    // The empty second argument is the place where prepareForInstallation passes its notice about
    // a second attempt; a feed check retries silently.
    const FeedAnswer answer =
        co_await retryConnection<FeedAnswer>(m_configuration.retryDelay, {}, attempt, cancel);

    // Must come before the size test, or an oversized error page would lose its status.
    if (answer.status < 200 || answer.status > 299)
        co_return UpdateCheckResult::failed(
            QStringLiteral("Der Updatefeed antwortet mit HTTP-Status %1.").arg(answer.status));
    if (answer.tooLarge || answer.body.size() > maximumFeedBytes)
        throw NativeUpdateError::unexpectedResponse();

    const UpdateInfo info = UpdateInfo::decode(answer.body);
    // Judged before the versions are compared, so a malformed or foreign entry is an error even
    // when it is no newer than the running version.
    if (!validRelease(info) || !trustsDownloadURL(info.downloadURL))
        throw NativeUpdateError::invalidDownloadURL();

    const Ordering version = compareVersions(info.version, currentVersion());
    const Ordering build = compareVersions(info.build.value_or(QString()), currentBuild());
    // The build counts only between equal versions. Against a running 1.4 build 120, both 1.5
    // build 3 and 1.4 build 121 are offered, but 1.3 build 500 is not.
    if (version == Ordering::descending || (version == Ordering::same && build == Ordering::descending))
        co_return UpdateCheckResult::updateAvailable(info);
    co_return UpdateCheckResult::upToDate(currentVersion());
}

// Answers for a bundle folder or for the helper program inside one. In both cases the whole bundle
// is checked; for a program the identifier then comes from the manifest's helper entry, while the
// team is the bundle's. A path that does not exist is treated as a bundle.
CodeSignatureInfo UpdateService::signatureInfo(const QString& path)
{
    const QFileInfo info(path);
    // A program lies in the bundle's bin/ folder.
    const bool program = info.exists() && !info.isDir();
    // For /x/App/bin/tool this gives /x/App.
    const QString bundle = program ? QDir::cleanPath(info.absolutePath() + QStringLiteral("/..")) : path;
    try {
        const BundleSignature::Manifest manifest = BundleSignature::checkRequirement(bundle);
        if (!program)
            return {manifest.identifier, manifest.team};
        const QString relative = QDir(bundle).relativeFilePath(info.absoluteFilePath());
        // Only the program the manifest lists as helper, at exactly that relative path, gets an
        // answer. The error is thrown inside the try so that it leaves as invalidApplication like
        // the others.
        if (!manifest.helper || manifest.helper->path != relative)
            throw BundleSignature::SignatureError::identity();
        return {manifest.helper->identifier, manifest.team};
    } catch (const BundleSignature::SignatureError& error) {
        throw NativeUpdateError::invalidApplication(error.message());
    }
}

// Resolves links so that the result can be compared as plain text with the resolved install path
// in locationMessage. The same path goes into the install plan as the target.
QString UpdateService::runningBundle() const
{
    // The program lies in the bundle's bin/ folder.
    const QString path = m_configuration.runningBundle.isEmpty()
                             ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                             : m_configuration.runningBundle;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the tidied path then stands in,
    // so the result is not empty.
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// Looks for an installed copy and words a hint about how the running one relates to it. The first
// candidate with a readable bundle and the right identifier settles the matter, even if it gives
// no hint; later ones are then not looked at.
std::optional<QString> UpdateService::locationNotice() const
{
    const QStringList candidates = m_configuration.installCandidates.isEmpty()
                                       ? QStringList{QStringLiteral("/opt/Enlumo"),
                                                     QDir::homePath() + QStringLiteral("/.local/opt/Enlumo")}
                                       : m_configuration.installCandidates;
    for (const QString& candidate : candidates) {
        const QString resolved = QFileInfo(candidate).canonicalFilePath();
        if (resolved.isEmpty())
            continue;
        BundleInfo info;
        try {
            info = BundleInfo::read(resolved);
        } catch (const AppError&) {
            continue;
        }
        if (info.identifier != QLatin1String("be.zq4.Enlumo"))
            continue;
        // A version or build missing from the installed bundle counts 0 and so does not make that
        // copy look newer.
        return locationMessage(runningBundle(), currentVersion(), currentBuild(), resolved,
                               info.version.value_or(QStringLiteral("0")),
                               info.build.value_or(QStringLiteral("0")));
    }
    return std::nullopt;
}

// Chooses by two questions: is the installed copy newer, and is it the one running? With build 120
// running and build 125 of the same version on disk, the same path asks for a restart and another
// path for starting the installed copy. An installed copy that is not newer gives a hint only if
// it lies elsewhere.
std::optional<QString>
UpdateService::locationMessage(const QString& currentPath, const QString& currentVersion,
                               const QString& currentBuild, const QString& installedPath,
                               const QString& installedVersion, const QString& installedBuild)
{
    const Ordering version = compareVersions(installedVersion, currentVersion);
    const Ordering build = compareVersions(installedBuild, currentBuild);
    const bool samePath = currentPath == installedPath;
    const bool installedNewer =
        version == Ordering::descending || (version == Ordering::same && build == Ordering::descending);
    if (installedNewer && samePath) {
        return QStringLiteral(
                   "Die laufende App ist noch Build %1; auf dem Datenträger liegt bereits Build %2. "
                   "Eingaben speichern und Enlumo vollständig beenden und neu starten.")
            .arg(currentBuild, installedBuild);
    }
    if (installedNewer) {
        return QStringLiteral(
                   "Veraltete App-Kopie gestartet (%1, Build %2). Unter %3 liegt %4, Build %5. Bitte "
                   "Eingaben speichern, Enlumo beenden und das installierte Enlumo starten.")
            .arg(currentVersion, currentBuild, installedPath, installedVersion, installedBuild);
    }
    if (samePath)
        return std::nullopt;
    return QStringLiteral(
               "Enlumo läuft aus %1. Installierte Kopie: %2. Eine Kopie außerhalb des Installationsorts "
               "wird durch Updates nicht ersetzt.")
        .arg(currentPath, installedPath);
}

// Creates the folder if needed through UpdateHandover and rewords its failure as an installer
// error.
QString UpdateService::sharedUpdateRoot()
{
    try {
        return UpdateHandover::ensureUpdateFolder();
    } catch (const AppError& error) {
        throw NativeUpdateError::installerPreparationFailed(error.message());
    }
}

QString UpdateService::bundledHelperURL(const QString& bundle)
{
    return bundle + QLatin1Char('/') + UpdateHandover::helperPath;
}

// Checks the signatures of the running bundle and its helper, writes the plan and only then
// records both paths for launchHelper. It starts nothing itself. Scheduling again replaces the
// earlier paths. It does its file work in the calling thread, which is why prepareForInstallation
// runs it on a pool thread.
void UpdateService::scheduleInstallation(const PreparedUpdate& prepared)
{
    if (!prepared.info.sha256)
        throw NativeUpdateError::missingVerificationMetadata();
    const QString checksum = prepared.info.sha256->toLower();
    if (!prepared.info.build)
        throw NativeUpdateError::missingVerificationMetadata();
    const QString application = runningBundle();
    const CodeSignatureInfo applicationSignature = signatureInfo(application);
    if (!applicationSignature.team || applicationSignature.team != QLatin1String("K3VQX8RT2N"))
        throw NativeUpdateError::missingDeveloperSignature();
    const QString helper = bundledHelperURL(application);
    if (!QFileInfo::exists(helper))
        throw NativeUpdateError::missingInstallerHelper();
    // The plan lies beside the archive. That has to be a subfolder of the update folder, as
    // UpdateLaunchRequest::accept refuses a plan lying directly in it.
    const QString plan =
        QFileInfo(prepared.dmgPath).absolutePath() + QLatin1Char('/') + UpdateHandover::planName;
    // From here on a failure, the helper's missing signature included, leaves as
    // installerPreparationFailed with the cause in its text; the checks above keep their own error
    // kinds.
    try {
        const CodeSignatureInfo helperSignature = signatureInfo(helper);
        if (helperSignature.team != QLatin1String("K3VQX8RT2N") ||
            helperSignature.identifier != UpdateHandover::helperIdentifier)
            throw NativeUpdateError::missingDeveloperSignature();
        // An unreadable bundle description does not stop the update; the plan then carries the
        // fixed application identifier.
        std::optional<QString> identifier;
        try {
            identifier = BundleInfo::read(application).identifier;
        } catch (const AppError&) {
        }
        // Filled by position, so the order must match the struct. The status path lies in the
        // update folder itself, not beside the archive: installStatus finds it there under a fixed
        // name, and removeEarlierDownloads leaves it alone.
        const UpdateInstallPlan record{prepared.dmgPath,
                                       application,
                                       identifier.value_or(UpdateHandover::applicationIdentifier),
                                       *applicationSignature.team,
                                       prepared.info.version,
                                       *prepared.info.build,
                                       checksum,
                                       sharedUpdateRoot() + QLatin1Char('/') +
                                           UpdateHandover::lastInstallName};
        UpdateHandover::writeJson(plan, record.toJson());
    } catch (const std::exception& error) {
        throw NativeUpdateError::installerPreparationFailed(errorText(error));
    }
    // Locked only for the two assignments, after the plan has been written, so no other thread
    // sees paths to a plan that failed or one path without the other.
    QMutexLocker locker(&m_lock);
    m_scheduledPlanPath = plan;
    m_scheduledHelperPath = helper;
}

// Starts the helper in verify mode and polls for its verdict file. Returns normally only on a
// verdict of success and throws on a negative verdict, a failed start, a cancellation or the end
// of the polls. The schedule is read but not cleared; that is left to the caller.
QCoro::Task<void> UpdateService::verifyPreparedInstallation(std::function<void(const QString&)> progress,
                                                            std::optional<CancelToken> cancel)
{
    std::optional<QString> plan;
    std::optional<QString> helper;
    {
        // The paths are copied and the lock given back before the first co_await; held across a
        // suspension it would block the other methods for the whole check.
        QMutexLocker locker(&m_lock);
        plan = m_scheduledPlanPath;
        helper = m_scheduledHelperPath;
    }
    if (!plan || !helper)
        throw NativeUpdateError::missingInstallerHelper();
    const QString folder = QFileInfo(*plan).absolutePath();
    const QString phasePath = folder + QLatin1Char('/') + UpdateHandover::phaseName;
    const QString verdictPath = folder + QLatin1Char('/') + UpdateHandover::verdictName;
    // Must happen before the start: a verdict left by an earlier run would be taken for this one's
    // on the first poll.
    QFile::remove(phasePath);
    QFile::remove(verdictPath);

    co_await launchHelper(*helper, *plan, true, QCoreApplication::applicationPid(), cancel);
    QString last = QStringLiteral("Helfer gestartet; warte auf Prüfergebnis");
    if (progress)
        progress(last);
    for (int poll = 1;; ++poll) {
        // A pause supplied by the configuration replaces the real wait; cancellation during the
        // polls is then noticed only if that pause checks the token.
        if (m_configuration.pollPause)
            co_await m_configuration.pollPause(m_configuration.pollInterval, cancel);
        else
            co_await pause(m_configuration.pollInterval, cancel);
        const QString phase = UpdateHandover::readPhase(phasePath);
        // Reports a phase once, when it changes, and passes over text longer than 249 characters.
        // The last one is kept for the message on a timeout.
        if (!phase.isEmpty() && phase != last && phase.size() <= 249) {
            last = phase;
            if (progress)
                progress(phase + QStringLiteral(" …"));
        }
        std::optional<UpdateInstallResult> verdict;
        // An AppError here means there is no usable verdict yet, so the polling goes on.
        try {
            verdict = UpdateInstallResult::fromJson(AtomicFile::read(verdictPath));
        } catch (const AppError&) {
        }
        if (verdict && verdict->succeeded)
            co_return;
        if (verdict)
            throw NativeUpdateError::invalidApplication(verdict->message);
        // The limit counts polls, not time: with an interval of 250 ms, 600 polls make the 150
        // seconds announced in prepareForInstallation. The verdict is read first, so one arriving
        // at the last poll still counts.
        if (poll >= 600)
            throw NativeUpdateError::installerPreparationFailed(
                QStringLiteral(
                    "Zeitüberschreitung bei der Prüfung durch den Update-Helfer. Letzter Schritt: ") +
                last + QLatin1Char('.'));
    }
}

// Writes the launch request, starts the helper and waits until the start is reported, not until
// the helper is finished. The arguments are taken by value because the coroutine still needs them
// after its caller's expressions are gone.
QCoro::Task<void> UpdateService::launchHelper(QString helper, QString plan, bool verify, qint64 parentPID,
                                              std::optional<CancelToken> cancel)
{
    const QString folder = sharedUpdateRoot();
    // The time is in seconds with a fraction. UpdateLaunchRequest::accept refuses a request 60
    // seconds old, so it is made right before the start and not kept for later.
    const UpdateLaunchRequest request{plan, parentPID, verify, QDateTime::currentMSecsSinceEpoch() / 1000.0};
    UpdateHandover::writeJson(folder + QLatin1Char('/') + UpdateHandover::launchRequestName,
                              request.toJson());

    // The start's answer, the guard and a cancellation race; the gate lets the
    // first one end the wait. The helper is started even when the wait is
    // already over, as the request it reads has been written.
    auto gate = std::make_shared<UpdateCompletionGate>();
    // Context and timers live in the coroutine's frame: when the wait ends and the frame goes, the
    // timers stop and their connections are cut.
    QObject context;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &context, [gate] {
        gate->finish(std::make_exception_ptr(NativeUpdateError::installerPreparationFailed(
            QStringLiteral("Das System meldet den Start des Update-Helfers nicht zurück (30 Sekunden). Bitte "
                           "erneut versuchen oder das Archiv manuell installieren."))));
    });
    guard.start(m_configuration.launchGuard);
    QTimer watch;
    if (cancel) {
        // Catches a token cancelled beforehand at once instead of at the first tick 50 ms later.
        if (cancel->cancelled())
            gate->finish(std::make_exception_ptr(CancelledError()));
        QObject::connect(&watch, &QTimer::timeout, &context, [gate, cancel] {
            if (cancel->cancelled())
                gate->finish(std::make_exception_ptr(CancelledError()));
        });
        watch.start(50);
    }
    // Holds the gate by shared pointer and the path by value, as a slow start may report after
    // this coroutine has ended. An empty text means success.
    auto done = [gate, helper](const QString& failure) {
        gate->finish(failure.isEmpty()
                         ? std::exception_ptr()
                         : std::make_exception_ptr(AppError(helper + QStringLiteral(": ") + failure)));
    };
    if (m_configuration.startHelper) {
        m_configuration.startHelper(helper, done);
    } else {
        // A detached start returns once the program runs, which stands for the
        // system's report; it runs off this thread so a hanging start cannot
        // hold the caller past the guard.
        QThreadPool::globalInstance()->start([helper, done] {
            QProcess process;
            process.setProgram(helper);
            // The helper gets no arguments: the plan, the parent and the mode reach it through the
            // request written above.
            process.setArguments({});
            process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
            process.setStandardInputFile(QProcess::nullDevice());
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            // The detached helper outlives this QProcess object and can go on after the
            // application quits.
            done(process.startDetached() ? QString() : process.errorString());
        });
    }

    try {
        co_await gate->wait(&context);
    } catch (const CancelledError&) {
        // Handled apart so a cancellation keeps its type and is not worded as a failed start.
        throw CancelledError();
    } catch (const std::exception& error) {
        throw NativeUpdateError::installerPreparationFailed(
            QStringLiteral(
                "Der signierte Update-Helfer konnte nicht gestartet werden. Bitte das installierte Enlumo "
                "starten oder das Archiv manuell installieren. ") +
            diagnostic(error));
    }
}

// Starts the installation at most once per schedule: the paths are taken out under the lock, so a
// second call finds none and returns quietly. They are not put back if the start fails; another
// try then needs scheduleInstallation again.
QCoro::Task<void> UpdateService::launchScheduledInstaller(qint64 parentPID)
{
    std::optional<QString> plan;
    std::optional<QString> helper;
    {
        QMutexLocker locker(&m_lock);
        if (m_scheduledPlanPath && m_scheduledHelperPath) {
            plan = std::exchange(m_scheduledPlanPath, std::nullopt);
            helper = std::exchange(m_scheduledHelperPath, std::nullopt);
        }
    }
    if (!plan)
        co_return;
    co_await launchHelper(*helper, *plan, false, parentPID);
}

// Only forgets the paths. The plan file stays on disk, and a helper already started is not
// stopped.
void UpdateService::cancelScheduledInstallation()
{
    QMutexLocker locker(&m_lock);
    m_scheduledPlanPath.reset();
    m_scheduledHelperPath.reset();
}

bool UpdateService::hasScheduledInstallation()
{
    QMutexLocker locker(&m_lock);
    // One path is enough to ask, as the two are set and cleared together under the lock.
    return m_scheduledPlanPath.has_value();
}

// Reads the outcome without removing it. No result means either that none was written or that it
// could not be read; callers cannot tell the two apart.
std::optional<UpdateInstallResult> UpdateService::installStatus()
{
    QString folder;
    try {
        folder = sharedUpdateRoot();
    } catch (const AppError&) {
        return std::nullopt;
    }
    try {
        // Through AtomicFile, which also clears what a killed helper's write
        // left, the file being there or not.
        return UpdateInstallResult::fromJson(
            AtomicFile::read(folder + QLatin1Char('/') + UpdateHandover::lastInstallName, 65536));
    } catch (const AppError&) {
        return std::nullopt;
    }
}

void UpdateService::dropInstallStatus()
{
    try {
        QFile::remove(sharedUpdateRoot() + QLatin1Char('/') + UpdateHandover::lastInstallName);
    } catch (const AppError&) {
    }
}

std::optional<UpdateInstallResult> UpdateService::consumeInstallStatus()
{
    std::optional<UpdateInstallResult> result = installStatus();
    // Dropped only after a successful read, so a result is handed out once and a file that could
    // not be read stays where it is.
    if (result)
        dropInstallStatus();
    return result;
}

// Holds a reported success against what is really running. If the result says 1.4 build 125 and
// 1.4 build 120 is running, it becomes a failure asking for a restart, with the expected version
// and build kept. A failure, a result without a build, or a running copy at least as new comes
// back unchanged.
UpdateInstallResult UpdateService::verifiedInstallResult(const UpdateInstallResult& result,
                                                         const QString& runningVersion,
                                                         const QString& runningBuild)
{
    if (!result.succeeded || !result.build)
        return result;
    // Versions written differently but comparing the same still have their
    // builds compared, so an older running copy is never reported as updated.
    const Ordering version = compareVersions(runningVersion, result.version);
    const bool older =
        version == Ordering::ascending ||
        (version == Ordering::same && compareVersions(runningBuild, *result.build) == Ordering::ascending);
    if (!older)
        return result;
    return {false,
            QStringLiteral(
                "Update erwartete Build %1; gestartet ist Build %2. Bitte Enlumo vollständig beenden und die "
                "installierte App erneut starten.")
                .arg(*result.build, runningBuild),
            result.version, result.build};
}

namespace {

// Earlier downloads that were never installed: folders named by a UUID.
void removeEarlierDownloads(const QString& updates)
{
    for (const QString& name : QDir(updates).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QUuid id(name);
        // QUuid also parses lower case and braces; turning the value back into text and comparing
        // accepts just the form prepareForInstallation gives its folders, so other folders are
        // kept.
        if (!id.isNull() && id.toString(QUuid::WithoutBraces).toUpper() == name)
            QDir(updates + QLatin1Char('/') + name).removeRecursively();
    }
}

// Carries either the checksum or the exception out of the pool thread, so the coroutine can
// rethrow the error with its own type.
struct Digest
{
    QString hex;
    std::exception_ptr error;
};

} // namespace

// Runs the whole preparation in a fixed order: judge the release, download, check size and
// checksum, rename, schedule, verify. Each step relies on the ones before it, and the first
// failure ends the run with an exception. What a failed run leaves in its folder goes when a later
// run clears earlier downloads. The caller gets the archive's final path but no standing schedule.
QCoro::Task<PreparedUpdate>
UpdateService::prepareForInstallation(UpdateInfo info, std::function<void(const QString&)> progress,
                                      std::optional<CancelToken> cancel)
{
    const auto report = [progress](const QString& text) {
        if (progress)
            progress(text);
    };
    const auto checkCancelled = [cancel] {
        if (cancel)
            cancel->check();
    };

    // Has to come first, as the lines below dereference the checksum, the size and the build.
    if (!validRelease(info))
        throw NativeUpdateError::missingVerificationMetadata();
    const QString expectedChecksum = info.sha256->toLower();
    const qint64 expectedSize = *info.size;
    if (!trustsDownloadURL(info.downloadURL))
        throw NativeUpdateError::invalidDownloadURL();
    // Ascending means the running system is older than required; an equal version is accepted.
    if (info.minimumMacOS &&
        compareVersions(QSysInfo::productVersion(), *info.minimumMacOS) == Ordering::ascending)
        throw NativeUpdateError::incompatibleSystem(*info.minimumMacOS);
    // Only the start of the path matters here, so the program's own folder serves as well as the
    // bundle above it.
    const QString bundle = m_configuration.runningBundle.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                   : m_configuration.runningBundle;
    if (bundle.startsWith(QLatin1String("/media/")) || bundle.startsWith(QLatin1String("/run/media/")))
        throw NativeUpdateError::appRunningFromDiskImage();

    const QString updates = sharedUpdateRoot();
    // Done before the new folder is made, since that one has the same kind of name, and after the
    // checks above, so a refused release deletes nothing.
    removeEarlierDownloads(updates);
    const QString folder =
        updates + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The folder is open to its owner only, as archive and plan will lie in it.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw FileError(QStringLiteral("Der Download-Ordner %1 konnte nicht angelegt werden.").arg(folder));
    // The archive gets its real name only after size and checksum match, so a file with the final
    // name is a complete one.
    const QString partial = folder + QStringLiteral("/download.tmp");
    const QString final = folder + QStringLiteral("/Enlumo-%1-%2.tar.xz").arg(info.version, *info.build);

    report(QStringLiteral("Archiv herunterladen · maximal 2 Minuten je Versuch …"));
    const QUrl address = info.downloadURL;
    const QList<QSslCertificate> trusted = m_configuration.trustedCertificates;
    // A new client for each attempt, as with the feed. Its body limit is one byte above the
    // largest size validRelease accepts.
    std::function<QCoro::Task<DeviceHttpClient::Download>()> attempt =
        [address, partial, trusted, cancel]() -> QCoro::Task<DeviceHttpClient::Download> {
        DeviceHttpClient client(DeviceHttpClient::Options{
            .timeoutMs = 120000,
            .maxBodyBytes = 2000000001,
            .trustedCertificates = trusted,
            .idleTimeoutMs = 20000,
            .peer = DeviceHttpClient::Peer::server,
        });
        co_return co_await client.download(address, partial, cancel);
    };
    DeviceHttpClient::Download download;
    try {
        download = co_await retryConnection<DeviceHttpClient::Download>(
            m_configuration.retryDelay,
            [report] {
                report(
                    QStringLiteral("Verbindung kurz unterbrochen · zweiter und letzter Downloadversuch …"));
            },
            attempt, cancel);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (cancel && cancel->cancelled()) {
        QFile::remove(partial);
        throw CancelledError();
    }
    // The address that answered can differ from the one asked for, so it has to pass the same host
    // and path rules. An empty one means the original address.
    const QUrl finalAddress = download.url.isEmpty() ? address : download.url;
    if (download.status < 200 || download.status > 299 || !trustsDownloadURL(finalAddress)) {
        QFile::remove(partial);
        throw NativeUpdateError::unexpectedResponse();
    }
    const qint64 size = QFileInfo(partial).size();
    // Compared before the checksum, as asking for a size is cheap and hashing reads up to 2 GB.
    if (size != expectedSize) {
        QFile::remove(partial);
        throw NativeUpdateError::sizeMismatch(expectedSize, size, finalAddress.toString());
    }

    report(QStringLiteral("Dateigröße und SHA-256-Prüfsumme prüfen …"));
    // Hashing runs on a pool thread so the calling thread stays free meanwhile.
    const Digest digest = co_await QtConcurrent::run([partial]() -> Digest {
        try {
            return {FileDigest::sha256Hex(partial), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    });
    if (digest.error)
        std::rethrow_exception(digest.error);
    checkCancelled();
    // The expected value was put in lower case above, because this compares text and the feed may
    // use capitals.
    if (digest.hex != expectedChecksum) {
        QFile::remove(partial);
        throw NativeUpdateError::checksumMismatch();
    }
    QFile::remove(final);
    // The contents are flushed before the rename, so the final name does not appear ahead of the
    // data it stands for.
    if (!FileSync::syncFile(partial) || !FileSync::rename(partial, final))
        throw FileError(QStringLiteral("%1 konnte nicht umbenannt werden.").arg(partial));
    const PreparedUpdate prepared{info, final};

    // Used for each failure after the rename: the archive goes and the schedule is cleared, so
    // launchScheduledInstaller cannot start on a plan whose archive is missing.
    const auto cleanUp = [this, final] {
        QFile::remove(final);
        cancelScheduledInstallation();
    };
    report(QStringLiteral("Signatur des installierten Programms und Helfers prüfen …"));
    // The exception comes back as a value and is rethrown here with its own type, after the
    // clean-up. The object must stay alive until the pool thread is done.
    const std::exception_ptr scheduling =
        co_await QtConcurrent::run([this, prepared]() -> std::exception_ptr {
            try {
                scheduleInstallation(prepared);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
    if (scheduling) {
        cleanUp();
        std::rethrow_exception(scheduling);
    }
    if (cancel && cancel->cancelled()) {
        cleanUp();
        throw CancelledError();
    }
    report(QStringLiteral("Update-Helfer starten und Archiv prüfen · maximal 150 Sekunden …"));
    std::exception_ptr verification;
    try {
        co_await verifyPreparedInstallation(progress, cancel);
    } catch (...) {
        // Kept until after the handler, so an error and a cancellation both go through the same
        // clean-up.
        verification = std::current_exception();
    }
    if (verification) {
        cleanUp();
        std::rethrow_exception(verification);
    }
    // The schedule served only the verification. To install, scheduleInstallation has to be called
    // with the returned value before launchScheduledInstaller, which otherwise finds nothing to
    // start.
    cancelScheduledInstallation();
    co_return prepared;
}
