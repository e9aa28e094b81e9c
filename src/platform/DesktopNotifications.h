#pragma once

#include "AppError.h"

#include <QString>
#include <qcoro/qcorotask.h>

// A notice could not be shown. noServer(): nothing on the session bus answers
// for notifications, which counts as notifications not being allowed.
class NotificationError : public AppError
{
public:
    NotificationError(QString message, bool noServer) : AppError(std::move(message)), m_noServer(noServer) {}
    bool noServer() const noexcept { return m_noServer; }

private:
    bool m_noServer;
};

// Desktop notifications through the notification server of the session bus
// (org.freedesktop.Notifications). The server schedules nothing: a notice
// is shown when it is posted. GUI thread only.
namespace DesktopNotifications {

enum class Permission
{
    granted,    // a server answers
    notGranted, // no server on the bus
};

// Asks the server for its identity. Any bus error other than a missing
// server throws NotificationError with the bus's message.
QCoro::Task<Permission> permission();

// Shows a notice at once: summary and body, no actions, hints or sound; the
// identifier is recorded as posted. Throws NotificationError.
QCoro::Task<void> post(QString identifier, QString summary, QString body);

// Whether a notice under this identifier was posted (kept in the settings,
// for the newest few hundred identifiers).
bool posted(const QString& identifier);

} // namespace DesktopNotifications
