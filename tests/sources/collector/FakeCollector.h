#pragma once

#include "sources/collector/CollectorConfiguration.h"
#include "sources/collector/CollectorRecord.h"
#include "sources/collector/CollectorSource.h"
#include "support/LocalHttpPeer.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <functional>
#include <memory>
#include <optional>

// The household's collector as the application sees it, at a private address
// inside the test's network namespace: "/v1/status", "/v1/records" paged after
// the cursor, "/v1/sources" to read and replace. Every request is logged with
// its headers by the peer underneath.
class FakeCollector
{
public:
    static constexpr const char* token = "collector-token-0123456789abcdef";

    // Gets to change a records page before it is sent, or to answer in its
    // place; `index` counts records requests from 0.
    using PageHook =
        std::function<std::optional<LocalHttpPeer::Response>(int index, qint64 after, QJsonObject& page)>;

    // An answer with a status and a body, no further headers.
    static LocalHttpPeer::Response reply(int status, QByteArray body);

    explicit FakeCollector(const QHostAddress& address, std::optional<TlsIdentity> identity = std::nullopt);

    QString host() const { return m_address.toString(); }
    quint16 port() const { return m_peer->port(); }
    QString fingerprint() const { return m_peer->identity().sha256Fingerprint(); }
    const TlsIdentity& identity() const { return m_peer->identity(); }
    // Pinned to this fake, switched on.
    CollectorConfiguration configuration() const;

    void setServerID(const QString& serverID);
    // Appends records numbered on from the last one, a second apart ending now.
    void addRecords(int count);
    void setRecords(const QList<CollectorRecord>& records);
    void setSources(const QList<CollectorSource>& sources);
    // The collector's answer to a source list it is sent.
    void setSaved(bool saved);
    void setPageHook(PageHook hook);
    // Replaces the answer for one path (any method).
    void setAnswer(const QByteArray& path, LocalHttpPeer::Response response);

    QList<LocalHttpPeer::Request> requests() const { return m_peer->requests(); }
    QList<LocalHttpPeer::Request> requests(const QByteArray& path) const;
    void clearRequests() { m_peer->clearRequests(); }

private:
    LocalHttpPeer::Response answer(const LocalHttpPeer::Request& request);
    LocalHttpPeer::Response page(qint64 after, int limit);

    QHostAddress m_address;
    std::unique_ptr<LocalHttpPeer> m_peer;

    mutable QMutex m_lock;
    QString m_serverID = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    QList<CollectorRecord> m_records;
    QList<CollectorSource> m_sources;
    bool m_saved = true;
    PageHook m_hook;
    int m_pageRequests = 0;
    QMap<QByteArray, LocalHttpPeer::Response> m_answers;
};
