#include "ApplicationInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

namespace {

QDBusConnection bus(const QString& connection)
{
    if (connection.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
}

// wait: for a process that ends right after asking, so the call is out first.
void askToShow(QDBusConnection& connection, bool wait)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(ApplicationInstance::busName, ApplicationInstance::objectPath,
                                       ApplicationInstance::busName, QStringLiteral("Show"));
    message.setAutoStartService(false);
    if (wait)
        connection.call(message, QDBus::BlockWithGui, 5000);
    else
        connection.send(message);
}

} // namespace

ApplicationInstance::ApplicationInstance(QObject* parent, const QString& connection)
    : QObject(parent), m_connection(connection), m_ownConnection(!connection.isEmpty())
{
}

ApplicationInstance::~ApplicationInstance()
{
    if (m_ownConnection)
        QDBusConnection::disconnectFromBus(m_connection);
}

ApplicationInstance::Claim ApplicationInstance::claim()
{
    QDBusConnection connection = bus(m_connection);
    if (!connection.isConnected() || !connection.interface())
        return Claim::owned;
    connection.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    // Not queued: of two starts at the same moment exactly one gets the name.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection.interface()->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::owned;
    connection.unregisterObject(objectPath);
    if (!reply.isValid())
        return Claim::owned;
    askToShow(connection, true);
    return Claim::alreadyRunning;
}

bool ApplicationInstance::open(const QString& program, const QStringList& arguments,
                               const QString& connectionName)
{
    QDBusConnection connection = bus(connectionName);
    bool asked = false;
    if (connection.isConnected() && connection.interface()) {
        const QDBusReply<bool> registered = connection.interface()->isServiceRegistered(busName);
        if (registered.isValid() && registered.value()) {
            // A named connection is closed right after, so its call goes out first.
            askToShow(connection, !connectionName.isEmpty());
            asked = true;
        }
    }
    if (!connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName);
    if (asked)
        return true;
    return QProcess::startDetached(program, arguments);
}

void ApplicationInstance::Show()
{
    emit showRequested();
}
