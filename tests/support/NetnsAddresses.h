#pragma once

#include <QHostAddress>

// The private addresses that tests/support/in-netns puts on loopback inside
// the test's own network namespace.
namespace TestSupport::Netns {

inline const QHostAddress device{QStringLiteral("10.77.0.3")};
inline const QHostAddress secondDevice{QStringLiteral("10.77.0.4")};
inline const QHostAddress homeNetwork{QStringLiteral("192.168.77.2")};
inline const QHostAddress otherPrivate{QStringLiteral("172.20.77.2")};
inline const QHostAddress linkLocal{QStringLiteral("169.254.77.2")};

// True inside the namespace that in-netns made.
inline bool active() { return qEnvironmentVariable("ENLUMO_IN_NETNS") == QLatin1String("1"); }

} // namespace TestSupport::Netns
