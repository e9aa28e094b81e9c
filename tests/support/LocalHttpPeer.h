#pragma once

#include "TlsIdentity.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>

// A real HTTP(S) server on this machine for client tests. It runs on a
// thread of its own, so a test may also block on it; it serves fixed answers
// per path (or a handler's) and records every request it received.
class LocalHttpPeer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;                    // path and query as sent
        QByteArray path;                      // without the query
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
    };
    using Handler = std::function<Response(const Request&)>;

    // A port where a TLS client meets no TLS server: it answers the client's
    // hello with a plain HTTP error page, hangs up once it has read it, or
    // refuses it with a TLS alert. Its url() still says https; nothing is
    // recorded.
    enum class Misfit
    {
        none,
        plainHttp,
        hangUp,
        alert
    };

    struct Options
    {
        bool tls = true;
        Misfit misfit = Misfit::none; // instead of tls
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;                                   // any free port
        std::optional<TlsIdentity> identity = std::nullopt; // generated for the address when absent
    };

    LocalHttpPeer();
    explicit LocalHttpPeer(Options options);
    ~LocalHttpPeer();

    LocalHttpPeer(const LocalHttpPeer&) = delete;
    LocalHttpPeer& operator=(const LocalHttpPeer&) = delete;

    // Answers requests for exactly this path (query ignored); unknown paths get 404.
    void serve(const QByteArray& path, Response response);
    void serve(const QByteArray& path, int status, const QByteArray& body, int delayMs = 0);
    // Answers every request; runs on the peer's thread.
    void setHandler(Handler handler);

    quint16 port() const { return m_port; }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    const TlsIdentity& identity() const { return m_identity; }
    // A client configuration that trusts this peer's certificate only.
    QSslConfiguration clientConfiguration() const { return m_identity.trustingClientConfiguration(); }

    QList<Request> requests() const;
    void clearRequests();

private:
    friend class PeerServer;
    Response answer(const Request& request);
    void record(const Request& request);

    Options m_options;
    TlsIdentity m_identity;
    quint16 m_port = 0;
    QThread m_thread;
    class PeerServer* m_server = nullptr;

    mutable QMutex m_lock;
    QMap<QByteArray, Response> m_routes;
    Handler m_handler;
    QList<Request> m_requests;
};
