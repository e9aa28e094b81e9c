/*
 * Lets one process on the session bus own a fixed name and sends later starts to it. The
 * application calls claim() and, as owner, receives Show() calls, which it passes on as
 * showRequested. Other callers use open(), which needs no instance.
 */
#include "ApplicationInstance.h"

#include "SessionBusName.h"

#include <QProcess>

namespace {

SessionBusName::Address address(const QString& connection)
{
    return SessionBusName::Address{connection, ApplicationInstance::busName, ApplicationInstance::objectPath};
}

} // namespace

ApplicationInstance::ApplicationInstance(QObject* parent, const QString& connection)
    : QObject(parent), m_connection(connection)
{
}

ApplicationInstance::~ApplicationInstance()
{
    SessionBusName::release(address(m_connection));
}

ApplicationInstance::Claim ApplicationInstance::claim()
{
    if (SessionBusName::claim(address(m_connection), this))
        return Claim::owned;
    // The name was not obtained, so its owner is asked to come forward; the call's outcome does
    // not change the result.
    SessionBusName::call(address(m_connection), QStringLiteral("Show"), {}, true);
    return Claim::alreadyRunning;
}

bool ApplicationInstance::open(const QString& program, const QStringList& arguments,
                               const QString& connection)
{
    const SessionBusName::Address running = address(connection);
    const bool asked = SessionBusName::owned(running);
    // A private connection is closed right after, so its call goes out first.
    if (asked)
        SessionBusName::call(running, QStringLiteral("Show"), {}, !connection.isEmpty());
    SessionBusName::release(running);
    // asked means that an owner was found, not that it has shown its window.
    return asked || QProcess::startDetached(program, arguments);
}

void ApplicationInstance::Show()
{
    emit showRequested();
}
