#pragma once

#include "LocalHttpPeer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

// The Tuya OpenAPI as the application meets it, on HTTPS at 127.0.0.1 with a
// certificate made at test time. It checks every request the way the cloud
// does, with its own HMAC over the target and the headers it received
// ("client_id", "t" near its own clock, "sign_method", "lang", "access_token"
// exactly when a token is due), issues a new token on every token request,
// serves its sockets' information, model, status and statistics,
// and answers with scripted replies first where the test asked for them.
class FakeTuya
{
public:
    static inline const QString clientID = QStringLiteral("fakeclient4711");
    static inline const QString secret = QStringLiteral("f4k3-s3cr3t");

    struct Socket
    {
        QString id;
        QString name;
        bool online = true;
        int powerTenthsW = 0;   // "cur_power", scale 1
        int voltageTenthsV = 0; // "cur_voltage", scale 1
        int currentMA = 0;      // "cur_current", scale 0
        QString category = QStringLiteral("cz");
    };

    FakeTuya();
    ~FakeTuya();

    // The address "tuya.endpoint" should hold.
    QString endpoint() const;
    const TlsIdentity& identity() const { return m_peer.identity(); }

    void addSocket(const Socket& socket);
    // How long an issued token is announced to live, in seconds.
    void setExpireTime(double seconds);
    // Answered instead of the normal reply by the next requests whose path
    // (query left out) ends with `suffix`, one reply per request, in order.
    void script(const QString& suffix, LocalHttpPeer::Response response);
    static LocalHttpPeer::Response failure(const QJsonValue& code);
    static LocalHttpPeer::Response status(int status);
    // A token answer of exactly `size` bytes.
    static LocalHttpPeer::Response paddedToken(qsizetype size);

    QList<LocalHttpPeer::Request> requests() const { return m_peer.requests(); }
    void clearRequests() { m_peer.clearRequests(); }
    // Targets of the requests received, in order.
    QStringList targets() const;
    // Every request whose signature or headers the peer refused, described.
    QStringList refusals() const;
    int tokensIssued() const;
    // When each request arrived, in milliseconds on a monotonic clock.
    QList<qint64> arrivals() const;

private:
    LocalHttpPeer::Response answer(const LocalHttpPeer::Request& request);
    bool verified(const LocalHttpPeer::Request& request, bool tokenRequest);
    LocalHttpPeer::Response normal(const LocalHttpPeer::Request& request);

    mutable QMutex m_lock;
    QMap<QString, Socket> m_sockets;
    QList<std::pair<QString, LocalHttpPeer::Response>> m_scripted;
    QString m_token;
    int m_issued = 0;
    double m_expireTime = 7200;
    QStringList m_refusals;
    QList<qint64> m_arrivals;
    QElapsedTimer m_clock;
    LocalHttpPeer m_peer;
};
