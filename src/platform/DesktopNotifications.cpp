/*
 * Asks the notification server on the session bus whether it is there and sends it notices, both
 * as coroutines that wait for the reply without blocking the thread. Each call starts from bus(),
 * and an error reply ends in fail(), except that permission() turns a missing server into an
 * answer. post() records the identifier in the settings once the server has accepted the notice,
 * and posted() reads that list back.
 */
#include "DesktopNotifications.h"

#include "Settings.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString postedKey = QStringLiteral("notifications.posted");
constexpr int timeoutMs = 10000;
constexpr qsizetype keptIdentifiers = 400;

QDBusConnection bus()
{
    // sessionBus() hands out a connection object even when connecting failed, so its state is
    // tested before use.
    QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected()) {
        const QString reason = connection.lastError().message();
        throw NotificationError(reason.isEmpty()
                                    ? QStringLiteral("Keine Verbindung zum Sitzungsbus.")
                                    : QStringLiteral("Keine Verbindung zum Sitzungsbus: ") + reason,
                                false);
    }
    return connection;
}

QDBusMessage call(const QString& method)
{
    // The service name doubles as the interface name, the third argument.
    return QDBusMessage::createMethodCall(service, path, service, method);
}

// An absent, not activatable name is the bus's way of saying that no
// notification server runs in this session.
bool noServer(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == u"org.freedesktop.DBus.Error.NameHasNoOwner";
}

[[noreturn]] void fail(const QDBusError& error)
{
    if (noServer(error))
        throw NotificationError(QStringLiteral("Auf diesem Rechner antwortet kein Mitteilungsdienst."), true);
    // An error may carry no text; its name then keeps the message from being empty.
    throw NotificationError(error.message().isEmpty() ? error.name() : error.message(), false);
}

// The identifiers of the notices posted, oldest first.
QStringList postedIdentifiers()
{
    return Settings::open()->value(postedKey).toStringList();
}

void remember(const QString& identifier)
{
    // An identifier posted again moves to the newest place instead of appearing twice; with 400
    // kept, a new one drops the oldest. No co_await lies between read and write, so overlapping
    // posts on the thread lose no entry.
    QStringList identifiers = postedIdentifiers();
    identifiers.removeAll(identifier);
    identifiers.append(identifier);
    while (identifiers.size() > keptIdentifiers)
        identifiers.removeFirst();
    Settings::open()->setValue(postedKey, identifiers);
}

} // namespace

namespace DesktopNotifications {

QCoro::Task<Permission> permission()
{
    QDBusPendingCall pending = bus().asyncCall(call(QStringLiteral("GetServerInformation")), timeoutMs);
    const QDBusMessage reply = co_await pending;
    // An error arrives as a message of its own type, not as an exception.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (noServer(error))
            co_return Permission::notGranted;
        fail(error);
    }
    co_return Permission::granted;
}

QCoro::Task<void> post(QString identifier, QString summary, QString body)
{
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // Never replaces: the ids of a server are shared by every program and
    // start again with each server, so a kept one may belong to another notice.
    notify << QStringLiteral("Enlumo") << uint(0) << QString() << summary << body << QStringList()
           << QVariantMap() << int(-1);
    QDBusPendingCall pending = bus().asyncCall(notify, timeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        fail(QDBusError(reply));
    remember(identifier);
}

bool posted(const QString& identifier)
{
    return postedIdentifiers().contains(identifier);
}

} // namespace DesktopNotifications
