#pragma once

#include <QStringView>

// Address rules for local devices: only private and link-local IPv4
// addresses in strict dotted-decimal form are ever contacted.
namespace NetworkAddress {

// 10/8, 172.16/12, 192.168/16 or 169.254/16, written as four decimal parts
// of ASCII digits without leading zeros ("0" alone is fine), each 0..255.
// Nothing is trimmed; loopback, host names and IPv6 are refused.
bool isLocalIPv4(QStringView text);

} // namespace NetworkAddress
