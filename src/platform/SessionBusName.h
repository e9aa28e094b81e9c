#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QVariantList>

class QObject;

// A well-known name on the session bus that one process of a program owns,
// so later starts hand their request to it.
namespace SessionBusName {

// connection: a private connection of that name (tests playing two
// processes); empty for the process's session bus.
struct Address
{
    QString connection;
    QLatin1StringView name;
    QLatin1StringView path;
};

// Registers object (its scriptable slots) at the path and takes the name.
// False when another process owns it. Without a session bus nobody can be
// asked, and this process counts as the owner.
bool claim(const Address& address, QObject* object);
// Whether some process owns the name.
bool owned(const Address& address);
// Calls method with arguments on the owner; wait: for a process that ends
// right after, so the call is out and answered first.
void call(const Address& address, const QString& method, const QVariantList& arguments, bool wait);
// Ends a private connection.
void release(const Address& address);

} // namespace SessionBusName
