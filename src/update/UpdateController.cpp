/*
 * Runs each step of the update workflow as a coroutine on the GUI thread and publishes its
 * progress through the setters. m_busy keeps check, download and install from overlapping. A check
 * fills m_available, which a download turns into m_prepared, and install() needs that plus the
 * user's confirmation. A new check or download clears both again. After a suspension a QPointer
 * tells whether the controller still exists before a member is touched.
 */
#include "UpdateController.h"

#include "UpdateService.h"
#include "core/PersistenceActivity.h"
#include "platform/DeviceHttpClient.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

// An absent build becomes an em dash; a build that is present but empty is returned as it is.
QString buildText(const std::optional<QString>& build)
{
    return build ? *build : QStringLiteral("—");
}

// The sentence for a failed download or scheduling.
QString failureText(const std::exception_ptr& error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. Network failures come
    // first because they have their own wording; anything that is no std::exception falls through
    // to the general sentence below.
    try {
        std::rethrow_exception(error);
    } catch (const DeviceHttpError& failure) {
        return UpdateService::networkMessage(failure);
    } catch (const std::exception& failure) {
        return errorText(failure);
    } catch (...) {
    }
    return QStringLiteral("Unbekannter Fehler.");
}

} // namespace

UpdateController::UpdateController(UpdateService& service, QObject* parent)
    : QObject(parent), m_service(service),
      m_wait([](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await QCoro::sleepFor(delay); }),
      m_now([] { return QDateTime::currentDateTime(); }), m_modalDialogOpen([] { return false; }), m_quit([] {
          // Queued, so the quit runs from the event loop after install() has returned, not in the
          // middle of the coroutine.
          QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                    Qt::QueuedConnection);
      })
{
    // The result is assigned directly, without a signal, since nothing can be connected during
    // construction. It shows the previous installation until launch() finds a newer status.
    const QByteArray stored = Settings::open()->value(QLatin1String(lastResultKey)).toByteArray();
    if (!stored.isEmpty()) {
        try {
            m_installationResult = UpdateInstallResult::fromJson(stored);
        } catch (const AppError&) {
            // Unreadable: nothing shown until the next result replaces it.
        }
    }
}

QString UpdateController::availabilityMessage(const UpdateInfo& release)
{
    return QStringLiteral("Enlumo %1 (Build %2) ist verfügbar.")
        .arg(release.version, buildText(release.build));
}

UpdateController& UpdateController::shared()
{
    static UpdateController instance(UpdateService::shared());
    return instance;
}

// Like the other setters, stores the value before emitting, so a slot that reads the getter
// already sees the new state.
void UpdateController::setAvailable(const std::optional<UpdateInfo>& value)
{
    if (m_available == value)
        return;
    m_available = value;
    emit availableChanged();
}

void UpdateController::setMessage(const QString& value)
{
    if (m_message == value)
        return;
    m_message = value;
    emit messageChanged();
}

void UpdateController::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    emit busyChanged();
}

void UpdateController::setFailed(bool value)
{
    if (m_failed == value)
        return;
    m_failed = value;
    emit failedChanged();
}

void UpdateController::setLastCheck(const std::optional<QDateTime>& value)
{
    if (m_lastCheck == value)
        return;
    m_lastCheck = value;
    emit lastCheckChanged();
}

// Has no comparison, so clearing an already empty value emits as well.
void UpdateController::setPrepared(const std::optional<PreparedUpdate>& value)
{
    m_prepared = value;
    emit preparedChanged();
}

void UpdateController::setInstallationConfirmed(bool value)
{
    if (m_installationConfirmed == value)
        return;
    m_installationConfirmed = value;
    emit installationConfirmedChanged();
}

void UpdateController::setInstallationResult(const std::optional<UpdateInstallResult>& value)
{
    if (m_installationResult == value)
        return;
    m_installationResult = value;
    emit installationResultChanged();
}

void UpdateController::setDownloadStarted(const std::optional<QDateTime>& value)
{
    if (m_downloadStarted == value)
        return;
    m_downloadStarted = value;
    emit downloadStartedChanged();
}

bool UpdateController::storeResult(const UpdateInstallResult& result)
{
    auto settings = Settings::open();
    settings->setValue(QLatin1String(lastResultKey),
                       QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact));
    // setValue() may only buffer the change; sync() writes it out, so that status() reports
    // whether it reached the file. launch() relies on that answer before it drops the helper's
    // status.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QCoro::Task<void> UpdateController::launch()
{
    if (m_launched)
        co_return;
    // Set before the first suspension, so a second call during the launch delay returns at once.
    m_launched = true;
    // The helper's file goes only once the result is kept: a start that ends
    // in between takes the same file over again.
    if (const auto status = m_service.installStatus()) {
        // The helper's report is not shown as it stands: it is first held against the version and
        // build that are running now.
        const UpdateInstallResult verified = UpdateService::verifiedInstallResult(
            *status, UpdateService::currentVersion(), UpdateService::currentBuild());
        setInstallationResult(verified);
        if (storeResult(verified))
            m_service.dropInstallStatus();
    }
    if (!UpdateService::checksAtLaunch())
        co_return;
    // The controller may be destroyed during the delay; without this pointer the check would then
    // start on a dead object.
    QPointer<UpdateController> self(this);
    co_await m_wait(launchDelay);
    if (self)
        co_await check();
}

QCoro::Task<void> UpdateController::check()
{
    if (m_busy)
        co_return;
    // There is no suspension between the test of m_busy and this line, so two calls cannot both
    // get past the test.
    setBusy(true);
    setMessage(QStringLiteral("Update wird geprüft …"));
    setFailed(false);
    // An update prepared earlier and its confirmation end here; after the check the user has to
    // download and confirm again.
    setPrepared(std::nullopt);
    setInstallationConfirmed(false);

    QPointer<UpdateController> self(this);
    const UpdateCheckResult result = co_await m_service.check();
    if (!self)
        co_return;
    // The time is recorded for a failed check too, so it says when the feed was last asked, not
    // when it last answered properly.
    setLastCheck(m_now());
    switch (result.kind) {
    case UpdateCheckResult::Kind::upToDate:
        setAvailable(std::nullopt);
        setMessage(QStringLiteral("Enlumo %1 · Build %2 ist aktuell.")
                       .arg(result.text, UpdateService::currentBuild()));
        break;
    case UpdateCheckResult::Kind::updateAvailable:
        setAvailable(result.info);
        // The dereference relies on UpdateCheckResult::updateAvailable(), which fills info for
        // this kind.
        setMessage(availabilityMessage(*result.info));
        break;
    case UpdateCheckResult::Kind::failed:
        // Forgetting the earlier offer makes download() return at once until a later check
        // succeeds.
        setAvailable(std::nullopt);
        setFailed(true);
        setMessage(QStringLiteral("Updateprüfung fehlgeschlagen: ") + result.text);
        break;
    }
    // Released last, so a slot on busyChanged finds the message and the result already in place.
    setBusy(false);
}

QCoro::Task<void> UpdateController::download()
{
    // Up to the start of the transfer without a suspension, so a second
    // request already finds the controller busy.
    if (m_busy || !m_available)
        co_return;
    // A copy in the coroutine frame keeps the release unchanged through the suspension, whatever
    // happens to m_available.
    const UpdateInfo release = *m_available;
    setBusy(true);
    setFailed(false);
    const QUuid attempt = QUuid::createUuid();
    // Marks the running attempt. If attempt A is cancelled and B started, a late text from A finds
    // m_busy true but B's id here, and is dropped.
    m_downloadID = attempt;
    setDownloadStarted(m_now());
    setPrepared(std::nullopt);
    setInstallationConfirmed(false);
    setMessage(QStringLiteral("Download vorbereiten …"));
    const CancelToken cancel;
    // Kept as a member so that cancelDownload() can reach the token this attempt hands to the
    // service.
    m_downloadCancel = cancel;

    QPointer<UpdateController> self(this);
    // Each text reaches the GUI thread on its own and counts only for this
    // attempt while it runs.
    auto progress = [self, attempt](const QString& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, attempt, text] {
                if (self && self->m_busy && self->m_downloadID == attempt)
                    self->setMessage(text);
            },
            Qt::QueuedConnection);
    };
    std::optional<PreparedUpdate> prepared;
    std::exception_ptr error;
    try {
        prepared = co_await m_service.prepareForInstallation(release, progress, cancel);
    } catch (...) {
        // Stored instead of handled here, so success and failure both pass the test for a
        // destroyed controller before any member is used.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (prepared) {
        setPrepared(prepared);
        setMessage(QStringLiteral(
            "Update geprüft. Zum Installieren die offenen Eingaben speichern und unten bestätigen."));
    } else {
        // Either sign counts as a cancellation. A cancelled transfer may end with some other
        // error, such as a network failure, and the token still keeps that from being shown as a
        // failed update.
        bool cancelled = cancel.cancelled();
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (...) {
        }
        if (cancelled) {
            setFailed(false);
            setMessage(QStringLiteral("Updateprüfung abgebrochen. Du kannst sie erneut starten."));
        } else {
            setFailed(true);
            setMessage(failureText(error));
        }
        setPrepared(std::nullopt);
    }
    m_downloadCancel.reset();
    setDownloadStarted(std::nullopt);
    // From here on the progress lambda ignores texts of this attempt still in the queue, so they
    // cannot replace the final message.
    setBusy(false);
}

// Only signals the token. The state is cleared by download() itself once its wait ends, and until
// then the controller stays busy.
void UpdateController::cancelDownload()
{
    if (m_downloadCancel)
        m_downloadCancel->cancel();
    setMessage(QStringLiteral("Updateprüfung wird abgebrochen …"));
}

QCoro::Task<void> UpdateController::install()
{
    if (m_busy || !m_installationConfirmed || !m_prepared)
        co_return;
    if (m_modalDialogOpen()) {
        setMessage(QStringLiteral("Bitte zuerst offene Dateidialoge schließen."));
        co_return;
    }
    // A count other than zero means saving is still under way, and quitting now could cut it off.
    // The prepared update and the confirmation stay set, so the same click works once saving is
    // done.
    if (PersistenceActivity::count() != 0) {
        setFailed(true);
        setMessage(QStringLiteral("Änderungen werden noch gespeichert. Bitte kurz warten und erneut auf "
                                  "„Installieren und neu starten“ klicken."));
        co_return;
    }
    setBusy(true);
    // The worker gets its own copy and the service pointer, not the controller, so it touches no
    // GUI-thread state.
    const PreparedUpdate prepared = *m_prepared;
    UpdateService* service = &m_service;
    QPointer<UpdateController> self(this);
    // The checks of the bundle and its helper read files; off the GUI thread.
    const std::exception_ptr error = co_await QtConcurrent::run([service, prepared]() -> std::exception_ptr {
        // The error travels back as a value. Thrown out of the worker, a type not derived from
        // QException would arrive as QUnhandledException, and failureText() could not pick its
        // sentence.
        try {
            service->scheduleInstallation(prepared);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    if (!self)
        co_return;
    setBusy(false);
    if (error) {
        // m_prepared and the confirmation are left alone, so the user can try again without
        // another download.
        setFailed(true);
        setMessage(failureText(error));
        co_return;
    }
    // Reached only when scheduling threw nothing; after a failure the application keeps running.
    m_quit();
}
