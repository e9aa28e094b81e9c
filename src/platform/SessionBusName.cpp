/*
 * Uses a name on the D-Bus session bus to let one process hold a role and others find and call it.
 * claim takes the name and exposes an object, owned asks whether the name is held, and call sends
 * a method to its holder. Without a bus, claim still reports success and owned reports false.
 */
#include "SessionBusName.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace SessionBusName {

namespace {

QDBusConnection bus(const Address& address)
{
    // A named connection is separate from the process-wide one, and asking for the same name again
    // yields the same connection.
    if (address.connection.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, address.connection);
}

} // namespace

bool claim(const Address& address, QObject* object)
{
    QDBusConnection connection = bus(address);
    if (!connection.isConnected() || !connection.interface())
        return true;
    // Exposed before the name is requested, so whoever sees the name can already reach the object.
    connection.registerObject(address.path, object, QDBusConnection::ExportScriptableSlots);
    // Not queued: of two starts at the same moment exactly one gets the name.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection.interface()->registerService(address.name, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    // Only a valid answer other than ServiceRegistered counts as a refusal; a failed request lets
    // the caller go on.
    if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    connection.unregisterObject(address.path);
    return false;
}

bool owned(const Address& address)
{
    QDBusConnection connection = bus(address);
    if (!connection.isConnected() || !connection.interface())
        return false;
    const QDBusReply<bool> registered = connection.interface()->isServiceRegistered(address.name);
    return registered.isValid() && registered.value();
}

void call(const Address& address, const QString& method, const QVariantList& arguments, bool wait)
{
    QDBusConnection connection = bus(address);
    QDBusMessage message = QDBusMessage::createMethodCall(address.name, address.path, address.name, method);
    message.setArguments(arguments);
    // Keeps the bus from starting a program just to answer this call.
    message.setAutoStartService(false);
    // Waiting lasts at most 5000 ms, keeps the event loop running, and ignores the reply.
    if (wait)
        connection.call(message, QDBus::BlockWithGui, 5000);
    else
        connection.send(message);
}

void release(const Address& address)
{
    // The shared session connection is left open; closing a named one also gives up the names it
    // holds.
    if (!address.connection.isEmpty())
        QDBusConnection::disconnectFromBus(address.connection);
}

} // namespace SessionBusName
