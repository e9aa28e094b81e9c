#pragma once

#include <QString>

// The household's own values that no rule fixes: defaults the user may
// change where a setting holds them, kept here rather than scattered.
namespace Household {

// Only fills the hub's address field; nothing is contacted until the user acts.
inline const QString dirigeraHubAddress = QStringLiteral("192.168.1.40");

} // namespace Household
