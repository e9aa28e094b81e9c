#pragma once

#include "platform/CancelToken.h"

#include <QByteArray>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

// Finds Tapo plugs and switches on this computer's private IPv4 networks:
// the devices' discovery probe is broadcast to port 20002 of every such
// network, three rounds over all networks, and the senders of answers that
// describe a KLAP plug or switch are the candidates. It reads nothing and
// logs in nowhere; the store confirms each candidate with a full read.
namespace TapoMeterDiscovery {

constexpr quint16 port = 20002;
constexpr int rounds = 3;

// How long each probe is listened to, and the longest single wait for an
// answer (which bounds how late a cancellation is noticed).
struct Timing
{
    std::chrono::milliseconds window{1500};
    std::chrono::milliseconds receive{250};
};

// The 16 bytes of every probe, fixed by the devices' protocol.
QByteArray probe();

// The broadcast addresses of the interfaces that are up, can broadcast and
// have a private or link-local IPv4 address of their own, in text order.
QStringList broadcastTargets();

// The found hosts in text order, an empty list included. Blocks a worker
// thread, never the caller's; `cancel` is looked at before every send and
// every receive, and the search then throws CancelledError. Throws TapoError
// when no socket, no broadcast, no private network or not a single send was
// possible.
QCoro::Task<QStringList> scan(CancelToken cancel = {}, Timing timing = {});

} // namespace TapoMeterDiscovery
