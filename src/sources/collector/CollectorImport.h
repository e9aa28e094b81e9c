#pragma once

#include "CollectorSource.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Handing the collector the device connections this computer already knows,
// so that it keeps recording them while the computer is off. Sources the
// collector already has are never changed or removed; a connection it
// already polls (same kind and host) is skipped. The credentials travel only
// inside the source list sent to the pinned collector.
namespace CollectorImport {

inline const QString failurePrefix =
    QStringLiteral("Verbindungen dieses Rechners konnten nicht übernommen werden: ");

struct Login
{
    QString username;
    QString password;
};

struct Device
{
    QString host;
    QString name;
    bool enabled = true;
};

// The Tapo plugs: one account for all of them, present only when it is
// complete (a user name that is not blank and a password), as typed.
struct TapoConnections
{
    std::optional<Login> account;
    QList<Device> meters;
};

// The Tuya sockets, read through the cloud project's credentials as typed.
struct TuyaConnections
{
    QString clientID;
    QString secret;
    QStringList devices; // the sockets' ids, in the store's order
};

// The DIRIGERA hub whose certificate this computer trusts.
struct Hub
{
    QString host;
    QString pin; // the certificate's SHA-256, as stored for the host
};

// What this computer knows, gathered by the caller from the device stores,
// each kind with a step of its own in extendedList(), in this order.
struct Connections
{
    QList<Device> shelly;
    // The stored login of the Shelly device at a host, or none; throws when
    // the keychain cannot be read.
    std::function<QCoro::Task<std::optional<Login>>(QString host)> shellyLogin;
    TapoConnections tapo;
    // All sockets as one source, added when credentials and sockets exist
    // and the collector has no Tuya source yet.
    std::optional<TuyaConnections> tuya;
    // The trusted hub, or none.
    std::optional<Hub> dirigera;
    // The hub's stored access token, or none; throws when the keychain
    // cannot be read.
    std::function<QCoro::Task<std::optional<QString>>(QString host)> dirigeraToken;
};

// A source of `kind` whose host is present and exactly `host`.
bool matches(const CollectorSource& source, const QString& kind, const QString& host);

// `existing` unchanged, then one new source per connection that neither it
// nor an earlier new source matches, in the order of the connections. Throws
// the keychain's error; nothing is returned then.
QCoro::Task<QList<CollectorSource>> extendedList(QList<CollectorSource> existing, Connections connections);

} // namespace CollectorImport
