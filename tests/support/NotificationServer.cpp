/*
 * Runs a notification server as a child process and reads its standard output line by line:
 * "ready" sets m_ready, and other lines are parsed as JSON and appended to m_notices. Lines are
 * taken in only when start(), notices() or waitForNotices() calls readLines().
 */
#include "NotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>

namespace {

const QString name = QStringLiteral("org.freedesktop.Notifications");

bool nameOwned()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(name).value();
}

} // namespace

NotificationServer::NotificationServer()
{
    start({});
}

NotificationServer::NotificationServer(const Failure& failure)
{
    start({QStringLiteral("--fail"), failure.name, failure.message});
}

NotificationServer::~NotificationServer()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The bus may release the name slightly after the process ends; waiting keeps a following
    // server from finding it taken.
    if (!QTest::qWaitFor([] { return !nameOwned(); }, 3000))
        qWarning("the notification server still owns its name");
}

void NotificationServer::start(const QStringList& arguments)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qFatal("NotificationServer needs the test's own session bus (tests/support/with-session-bus)");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(ENLUMO_NOTIFICATION_SERVER), arguments);
    const QDeadlineTimer deadline(5000);
    // Waits in slices of 100 ms, so readiness, an early exit and the five-second limit are each
    // noticed soon.
    while (!m_ready && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        readLines();
    }
}

void NotificationServer::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // An unfinished line stays in m_pending: "rea" waits there until "dy" and the line feed
    // arrive.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line == "ready")
            m_ready = true;
        else
            m_notices.append(QJsonDocument::fromJson(line).object());
    }
}

QList<QJsonObject> NotificationServer::notices()
{
    readLines();
    return m_notices;
}

bool NotificationServer::waitForNotices(qsizetype count, int timeoutMs)
{
    // qWaitFor() runs the event loop between checks, which lets QProcess receive further output.
    return QTest::qWaitFor(
        [&] {
            readLines();
            return m_notices.size() >= count;
        },
        timeoutMs);
}
