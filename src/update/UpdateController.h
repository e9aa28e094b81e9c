#pragma once

#include "PreparedUpdate.h"
#include "UpdateInfo.h"
#include "UpdateInstallResult.h"
#include "platform/CancelToken.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class UpdateService;

// Drives the update workflow for the page "Software-Update": check, download
// with verification, confirmation and the hand-over that ends in a restart.
// Lives on the GUI thread; every field announces its changes, an equal value
// announces nothing (a new prepared update always does).
class UpdateController : public QObject
{
    Q_OBJECT

public:
    explicit UpdateController(UpdateService& service, QObject* parent = nullptr);
    // Over the application's update service; created on first use.
    static UpdateController& shared();

    const std::optional<UpdateInfo>& available() const { return m_available; }
    const QString& message() const { return m_message; }
    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }
    const std::optional<QDateTime>& lastCheck() const { return m_lastCheck; }
    const std::optional<PreparedUpdate>& prepared() const { return m_prepared; }
    bool installationConfirmed() const { return m_installationConfirmed; }
    const std::optional<UpdateInstallResult>& installationResult() const { return m_installationResult; }
    const std::optional<QDateTime>& downloadStarted() const { return m_downloadStarted; }
    UpdateService& service() const { return m_service; }

    void setMessage(const QString& value);
    void setFailed(bool value);
    void setInstallationConfirmed(bool value);

    // Once a process: takes over the helper's last result, then checks after
    // 4 s when checking at launch is on; returns after that check.
    QCoro::Task<void> launch();
    QCoro::Task<void> check();
    QCoro::Task<void> download();
    void cancelDownload();
    // Schedules the prepared update and asks the application to quit.
    QCoro::Task<void> install();

    // What the controller needs of its surroundings; tests replace them.
    void setWait(std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait)
    {
        m_wait = std::move(wait);
    }
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    // True while a modal dialog is open; the application hands this in.
    void setModalDialogOpen(std::function<bool()> open) { m_modalDialogOpen = std::move(open); }
    void setQuitRequest(std::function<void()> quit) { m_quit = std::move(quit); }

    // "Enlumo 2.0 (Build 7) ist verfügbar.", an em dash for a missing build.
    static QString availabilityMessage(const UpdateInfo& release);

    static constexpr auto lastResultKey = "update.lastResult";
    static constexpr std::chrono::milliseconds launchDelay{4000};

signals:
    void availableChanged();
    void messageChanged();
    void busyChanged();
    void failedChanged();
    void lastCheckChanged();
    void preparedChanged();
    void installationConfirmedChanged();
    void installationResultChanged();
    void downloadStartedChanged();

private:
    void setAvailable(const std::optional<UpdateInfo>& value);
    void setBusy(bool value);
    void setLastCheck(const std::optional<QDateTime>& value);
    void setPrepared(const std::optional<PreparedUpdate>& value);
    void setInstallationResult(const std::optional<UpdateInstallResult>& value);
    void setDownloadStarted(const std::optional<QDateTime>& value);
    // False when the settings file could not be written.
    bool storeResult(const UpdateInstallResult& result);

    UpdateService& m_service;
    std::optional<UpdateInfo> m_available;
    QString m_message = QStringLiteral("Noch nicht geprüft.");
    bool m_busy = false;
    bool m_failed = false;
    std::optional<QDateTime> m_lastCheck;
    std::optional<PreparedUpdate> m_prepared;
    bool m_installationConfirmed = false;
    std::optional<UpdateInstallResult> m_installationResult;
    bool m_launched = false;
    std::optional<QDateTime> m_downloadStarted;
    std::optional<CancelToken> m_downloadCancel;
    QUuid m_downloadID = QUuid::createUuid();

    std::function<QCoro::Task<void>(std::chrono::milliseconds)> m_wait;
    std::function<QDateTime()> m_now;
    std::function<bool()> m_modalDialogOpen;
    std::function<void()> m_quit;
};
