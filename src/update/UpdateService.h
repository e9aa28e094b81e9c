#pragma once

#include "CodeSignatureInfo.h"
#include "PreparedUpdate.h"
#include "UpdateCheckResult.h"
#include "UpdateInfo.h"
#include "UpdateInstallResult.h"
#include "platform/CancelToken.h"
#include "platform/DeviceHttpClient.h"

#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The update workflow's service. The application uses the one shared
// instance; tests make their own over their peer and their bundles.
class UpdateService
{
public:
    struct Configuration
    {
        QString host;                               // the update host
        QUrl feedURL;                               // https://<host>/updates/Enlumo/appcast.json
        QList<QSslCertificate> trustedCertificates; // besides the system's
        QString runningBundle;                      // the bundle this program runs from
        QStringList installCandidates;              // where an installed copy may lie, in order
        std::chrono::milliseconds retryDelay{1000};
        // Between two looks at the helper's verdict.
        std::chrono::milliseconds pollInterval{200};
        // How long the system may take to report the helper as started.
        std::chrono::milliseconds launchGuard{30000};
        // Starts the helper detached and reports once, from any thread, an
        // empty text for a start or the reason it failed. Empty: a detached
        // QProcess on a worker thread.
        std::function<void(const QString& helper, std::function<void(QString failure)> done)> startHelper;
        // The wait between two verdict polls. Empty: the monotonic clock.
        std::function<QCoro::Task<void>(std::chrono::milliseconds, std::optional<CancelToken>)> pollPause;
    };
    // The configuration of this build and this process.
    static Configuration defaults();

    explicit UpdateService(Configuration configuration);
    static UpdateService& shared();

    static QString defaultFeedURL();
    QString feedURLString() const { return m_configuration.feedURL.toString(); }
    const Configuration& configuration() const { return m_configuration; }

    // "Enlumo_update_check_at_launch", true while absent.
    static bool checksAtLaunch();
    static void setChecksAtLaunch(bool value);

    // The release this program was built as.
    static QString currentVersion();
    static QString currentBuild();

    // Fetches and judges the feed; never throws.
    QCoro::Task<UpdateCheckResult> check(std::optional<CancelToken> cancel = std::nullopt);

    static bool validRelease(const UpdateInfo& info);
    // The rule for archive addresses on the build's update host; the feed
    // address is not consulted.
    static bool isTrustedDownloadURL(const QUrl& url, const QString& feedURLString);
    // The same rule on this instance's host.
    bool trustsDownloadURL(const QUrl& url) const;

    enum class Ordering
    {
        ascending,
        same,
        descending,
    };
    static Ordering compareVersions(const QString& a, const QString& b);

    // Whether a failure is one of the five brief network failures worth one
    // more attempt.
    static bool retryable(const std::exception_ptr& error);
    // Runs the operation; after a brief network failure once more, after the
    // delay. A cancelled token ends the wait with CancelledError.
    template <typename T>
    static QCoro::Task<T> retryConnection(std::chrono::milliseconds delay, std::function<void()> onRetry,
                                          std::function<QCoro::Task<T>()> operation,
                                          std::optional<CancelToken> cancel = std::nullopt);

    static QString networkMessage(const DeviceHttpError& error);
    // Up to four of the error and the causes nested in it, joined by " → ".
    static QString diagnostic(const std::exception& error);

    // The signing identity of a bundle folder, or of the helper program inside
    // one (its bundle is checked as a whole). Identifier and team are absent
    // when the manifest names none. Throws NativeUpdateError (invalidApplication)
    // with the signature layer's sentence.
    static CodeSignatureInfo signatureInfo(const QString& path);

    // The warning about the running copy against the installed one, or none.
    std::optional<QString> locationNotice() const;
    static std::optional<QString> locationMessage(const QString& currentPath, const QString& currentVersion,
                                                  const QString& currentBuild, const QString& installedPath,
                                                  const QString& installedVersion,
                                                  const QString& installedBuild);
    // The running bundle, links resolved.
    QString runningBundle() const;

    // Downloads the release into a new folder of its own, checks size and
    // SHA-256 and has the helper verify it; nothing stays scheduled.
    QCoro::Task<PreparedUpdate> prepareForInstallation(UpdateInfo info,
                                                       std::function<void(const QString&)> progress,
                                                       std::optional<CancelToken> cancel = std::nullopt);

    // The update folder, created owner-only when missing.
    static QString sharedUpdateRoot();
    // "<bundle>/bin/enlumo-updater".
    static QString bundledHelperURL(const QString& bundle);
    // Checks the running bundle and its helper, writes the install plan beside
    // the archive and schedules it. Throws NativeUpdateError.
    void scheduleInstallation(const PreparedUpdate& prepared);
    // Starts the helper in verify-only mode on the scheduled plan and waits
    // for its verdict, reporting its phases.
    QCoro::Task<void> verifyPreparedInstallation(std::function<void(const QString&)> progress,
                                                 std::optional<CancelToken> cancel = std::nullopt);
    // Writes the launch request and starts the helper detached, without
    // arguments; waits until the start is reported, the guard runs out or
    // `cancel` is set, whichever comes first.
    QCoro::Task<void> launchHelper(QString helper, QString plan, bool verify, qint64 parentPID,
                                   std::optional<CancelToken> cancel = std::nullopt);
    // Takes the scheduled installation and hands it to the helper.
    QCoro::Task<void> launchScheduledInstaller(qint64 parentPID);
    void cancelScheduledInstallation();
    bool hasScheduledInstallation();
    // "last-install.json", taken over once; an undecodable file stays.
    std::optional<UpdateInstallResult> consumeInstallStatus();
    // The same in two steps, so the result can be kept elsewhere before the
    // file goes: installStatus() reads without removing, dropInstallStatus()
    // removes.
    std::optional<UpdateInstallResult> installStatus();
    void dropInstallStatus();
    static UpdateInstallResult verifiedInstallResult(const UpdateInstallResult& result,
                                                     const QString& runningVersion,
                                                     const QString& runningBuild);

private:
    struct FeedAnswer
    {
        int status = 0;
        QByteArray body;
        bool tooLarge = false;
    };
    static bool trustedOnHost(const QUrl& url, const QString& host);
    QCoro::Task<UpdateCheckResult> fetchAndJudge(std::optional<CancelToken> cancel);
    static QCoro::Task<void> pause(std::chrono::milliseconds delay, std::optional<CancelToken> cancel);

    Configuration m_configuration;
    QMutex m_lock; // guards the scheduled installation
    std::optional<QString> m_scheduledPlanPath;
    std::optional<QString> m_scheduledHelperPath;
};

template <typename T>
QCoro::Task<T> UpdateService::retryConnection(std::chrono::milliseconds delay, std::function<void()> onRetry,
                                              std::function<QCoro::Task<T>()> operation,
                                              std::optional<CancelToken> cancel)
{
    std::exception_ptr failure;
    try {
        co_return co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!retryable(failure))
        std::rethrow_exception(failure);
    if (cancel)
        cancel->check();
    if (onRetry)
        onRetry();
    co_await pause(delay, cancel);
    co_return co_await operation();
}
