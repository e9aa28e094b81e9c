#include "PowerHTTPServer.h"

#include "LocalHTTP.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <unordered_map>

namespace {

// One byte more than a request may have, so an oversized one is noticed.
constexpr qint64 readLimit = LocalHTTP::maximumRequestSize + 1;

} // namespace

// The server's state; touched only on the server's thread.
class PowerHTTPServer::Listener : public QObject
{
public:
    explicit Listener(std::chrono::milliseconds lifetime) : m_lifetime(lifetime) {}

    void start(quint16 port, bool lan, const QString& token, const ReadyCallback& ready,
               const StatusCallback& status)
    {
        stop();
        auto* server = new QTcpServer(this);
        server->setProxy(QNetworkProxy::NoProxy);
        const QHostAddress address(lan ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost);
        if (!server->listen(address, port)) {
            report(status, QStringLiteral("HTTP konnte nicht starten: ") + server->errorString());
            delete server;
            return;
        }
        m_server = server;
        m_token = token;
        // Taken over on the next turn of the event loop, not inside the signal:
        // QTcpServer goes on accepting while its pending list has room, so
        // emptying it here would let a client that reconnects as fast as it
        // is refused keep the thread accepting while served connections wait.
        connect(server, &QTcpServer::newConnection, this, [this] {
            if (m_takeOverQueued)
                return;
            m_takeOverQueued = true;
            // Whichever listener runs by then; a replaced one takes its
            // pending connections with it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_takeOverQueued = false;
                    while (QTcpSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr)
                        accept(socket);
                },
                Qt::QueuedConnection);
        });
        // An accept error leaves the listener paused until the next start.
        connect(server, &QTcpServer::acceptError, this,
                [server, status] { report(status, QStringLiteral("HTTP: ") + server->errorString()); });

        const quint16 bound = server->serverPort() != 0 ? server->serverPort() : port;
        if (ready)
            ready(bound);
        report(status, QStringLiteral("HTTP aktiv · %1 · Port %2")
                           .arg(lan ? QStringLiteral("Heimnetz (IPv4)") : QStringLiteral("nur dieser Rechner"))
                           .arg(bound));
    }

    void stop()
    {
        if (m_server) {
            m_server->close();
            m_server->deleteLater();
            m_server = nullptr;
        }
        while (!m_connections.empty())
            close(m_connections.begin()->first);
        m_token.clear();
    }

    void publish(const QByteArray& snapshot) { m_snapshot = snapshot; }

private:
    struct Connection
    {
        QTcpSocket* socket = nullptr;
        QByteArray request;
        bool answered = false;
    };

    static void report(const StatusCallback& status, const QString& text)
    {
        if (status)
            status(text);
    }

    void accept(QTcpSocket* socket)
    {
        socket->setParent(this);
        if (m_connections.size() >= maximumConnections || !acceptsPeer(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        const quint64 id = m_nextID++;
        m_connections.emplace(id, Connection{.socket = socket, .request = {}, .answered = false});
        // Qt's own buffer holds no more than one request may have.
        socket->setReadBufferSize(readLimit);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { receive(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { close(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { close(id); });
        // Owned by the socket, so the timer ends with the connection; a
        // single-shot timer with a context would stay registered for the
        // full lifetime of every connection already closed.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, id] { close(id); });
        deadline->start(m_lifetime);
        receive(id);
    }

    void receive(quint64 id)
    {
        const auto found = m_connections.find(id);
        if (found == m_connections.end() || found->second.answered)
            return;
        Connection& connection = found->second;
        // Only what has arrived: read(n) would allocate n bytes every time.
        const qint64 wanted =
            std::min(connection.socket->bytesAvailable(), readLimit - connection.request.size());
        connection.request += connection.socket->read(wanted);
        if (connection.request.size() <= LocalHTTP::maximumRequestSize &&
            !connection.request.contains("\r\n\r\n")) {
            // A peer that ends its side before the empty line gets nothing.
            if (connection.socket->state() != QAbstractSocket::ConnectedState)
                close(id);
            return;
        }

        connection.answered = true;
        QTcpSocket* const socket = connection.socket;
        const QByteArray response = LocalHTTP::response(connection.request, m_token, m_snapshot);
        connection.request = QByteArray();
        socket->write(response);
        // Closes once the answer is written; `disconnected` then forgets it.
        socket->disconnectFromHost();
    }

    void close(quint64 id)
    {
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        QTcpSocket* const socket = found->second.socket;
        m_connections.erase(found);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    const std::chrono::milliseconds m_lifetime;
    QPointer<QTcpServer> m_server;
    QString m_token;
    std::unordered_map<quint64, Connection> m_connections;
    quint64 m_nextID = 0;
    bool m_takeOverQueued = false;
    QByteArray m_snapshot = QByteArrayLiteral("{}");
};

PowerHTTPServer::PowerHTTPServer(std::chrono::milliseconds connectionLifetime)
    : m_thread(std::make_unique<QThread>()), m_listener(new Listener(connectionLifetime))
{
    m_thread->setObjectName(QStringLiteral("be.zq4.Enlumo.http"));
    m_listener->moveToThread(m_thread.get());
    m_thread->start();
}

PowerHTTPServer::~PowerHTTPServer()
{
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void PowerHTTPServer::start(quint16 port, bool lan, const QString& token, ReadyCallback ready,
                            StatusCallback status)
{
    QMetaObject::invokeMethod(
        m_listener,
        [listener = m_listener, port, lan, token, ready = std::move(ready), status = std::move(status)] {
            listener->start(port, lan, token, ready, status);
        },
        Qt::QueuedConnection);
}

void PowerHTTPServer::stop()
{
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener] { listener->stop(); }, Qt::QueuedConnection);
}

void PowerHTTPServer::publish(const QByteArray& snapshot)
{
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener, snapshot] { listener->publish(snapshot); }, Qt::QueuedConnection);
}

bool PowerHTTPServer::acceptsPeer(const QHostAddress& address)
{
    // IPv4 only: an IPv4-mapped IPv6 peer is refused like any IPv6 one.
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 ip = address.toIPv4Address();
    const quint32 first = ip >> 24;
    const quint32 second = (ip >> 16) & 0xFF;
    return first == 10 || first == 127 || (first == 172 && second >= 16 && second <= 31) ||
           (first == 192 && second == 168);
}
