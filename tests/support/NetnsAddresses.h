#pragma once

#include <QHostAddress>
#include <QStringList>

// The private addresses that tests/support/in-netns puts on loopback inside
// the test's own network namespace.
namespace TestSupport::Netns {

inline const QHostAddress device{QStringLiteral("10.77.0.3")};
inline const QHostAddress secondDevice{QStringLiteral("10.77.0.4")};
inline const QHostAddress homeNetwork{QStringLiteral("192.168.77.2")};
inline const QHostAddress otherPrivate{QStringLiteral("172.20.77.2")};
inline const QHostAddress linkLocal{QStringLiteral("169.254.77.2")};

// True inside the namespace that in-netns made.
inline bool active()
{
    return qEnvironmentVariable("ENLUMO_IN_NETNS") == QLatin1String("1");
}

} // namespace TestSupport::Netns

// The small local network that tests/support/in-netns-with-lan adds.
namespace TestSupport::Lan {

// This computer's side of the home network.
inline const QHostAddress client{QStringLiteral("192.168.78.10")};
// Devices answering on the home network, and one on the second network.
inline const QHostAddress firstDevice{QStringLiteral("192.168.78.21")};
inline const QHostAddress secondDevice{QStringLiteral("192.168.78.22")};
inline const QHostAddress thirdDevice{QStringLiteral("192.168.78.23")};
inline const QHostAddress otherNetworkDevice{QStringLiteral("10.78.0.21")};
// The broadcast addresses of the networks that are up, private and local, in text order.
inline const QStringList broadcasts{QStringLiteral("10.78.0.255"), QStringLiteral("169.254.255.255"),
                                    QStringLiteral("192.168.78.255")};

// True inside the namespace that in-netns-with-lan made.
inline bool active()
{
    return qEnvironmentVariable("ENLUMO_LAN") == QLatin1String("1");
}

} // namespace TestSupport::Lan
