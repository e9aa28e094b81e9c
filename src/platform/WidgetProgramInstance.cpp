/*
 * Lets one process hold the bus name while a later one passes its kind and family to the owner's
 * Add slot, which re-emits them as addRequested for whoever is connected.
 */
#include "WidgetProgramInstance.h"

#include "SessionBusName.h"

namespace {

SessionBusName::Address address(const QString& connection)
{
    return SessionBusName::Address{connection, WidgetProgramInstance::busName,
                                   WidgetProgramInstance::objectPath};
}

} // namespace

WidgetProgramInstance::WidgetProgramInstance(QObject* parent, const QString& connection)
    : QObject(parent), m_connection(connection)
{
}

WidgetProgramInstance::~WidgetProgramInstance()
{
    SessionBusName::release(address(m_connection));
}

bool WidgetProgramInstance::claim(const QString& kind, const QString& family)
{
    if (SessionBusName::claim(address(m_connection), this))
        return true;
    // An empty family is still sent along; just an empty kind means there is nothing to hand over.
    if (!kind.isEmpty())
        SessionBusName::call(address(m_connection), QStringLiteral("Add"), {kind, family}, true);
    return false;
}

void WidgetProgramInstance::Add(const QString& kind, const QString& family)
{
    emit addRequested(kind, family);
}
