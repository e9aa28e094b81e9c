/*
 * Serves HTTP/1.1, plain or over TLS, from a QTcpServer that lives on its own thread. Each
 * connection gathers bytes until parseRequest finds a complete request, which is recorded,
 * answered by the handler or the route table, and followed by a disconnect. With a misfit set,
 * connections bypass all of that and get a wrong reply to their TLS hello. The routes, the handler
 * and the request log are shared between the test's thread and the server's under m_lock, while
 * options, identity and port are settled before the constructor returns and are read without it.
 */
#include "LocalHttpPeer.h"

#include <QMetaObject>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Parses one request from the buffer; false while it is incomplete.
bool parseRequest(QByteArray& buffer, LocalHttpPeer::Request& request)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which the trimmed() calls
    // below remove.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                       : request.target.indexOf('?'));
    // Lines without a name before the colon are skipped, and a repeated header keeps its last
    // value because insert() replaces.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unreadable length counts as 0, so the request then ends with its headers.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // For "POST /a?x=1 HTTP/1.1", "Content-Length: 2" and the body "hi", headerEnd is 39, so 39 +
    // 4 + 2 = 45 bytes must have arrived. Until then the buffer stays untouched and the next call
    // parses it from the start.
    if (buffer.size() < headerEnd + 4 + length)
        return false;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    return true;
}

} // namespace

// Lives on the peer's thread and creates its sockets there as its own children, so deleting the
// server closes the open connections too. It reads the owner's private members, so the owner has
// to outlive it.
class PeerServer : public QTcpServer
{
public:
    PeerServer(LocalHttpPeer* owner) : m_owner(owner) {}

protected:
    // Takes the raw descriptor because the socket's class depends on the options; nothing is
    // queued for nextPendingConnection().
    void incomingConnection(qintptr descriptor) override
    {
        if (m_owner->m_options.misfit != LocalHttpPeer::Misfit::none) {
            misfit(descriptor, m_owner->m_options.misfit);
            return;
        }
        QTcpSocket* socket = nullptr;
        if (m_owner->m_options.tls) {
            auto* tls = new QSslSocket(this);
            if (!tls->setSocketDescriptor(descriptor)) {
                delete tls;
                return;
            }
            // Certificate and key have to be in place before startServerEncryption() begins the
            // handshake.
            tls->setLocalCertificate(m_owner->m_identity.certificate);
            tls->setPrivateKey(m_owner->m_identity.key);
            tls->setPeerVerifyMode(QSslSocket::VerifyNone);
            // A client that refuses our certificate just drops the connection.
            connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->ignoreSslErrors(); });
            tls->startServerEncryption();
            socket = tls;
        } else {
            socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
        }
        // A request may arrive in several pieces, so the buffer is shared with the readyRead
        // handler and lives as long as that connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            LocalHttpPeer::Request request;
            if (!parseRequest(*buffer, request))
                return;
            // Recorded before the answer goes out, so a client that has its response can already
            // find the request in requests().
            m_owner->record(request);
            const LocalHttpPeer::Response response = m_owner->answer(request);
            // A delayed answer may come due after the client has left and the socket was deleted;
            // the guard turns it into a no-op.
            QPointer<QTcpSocket> guard(socket);
            auto send = [guard, response, head = request.method == "HEAD"] {
                if (!guard)
                    return;
                QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                                   reasonPhrase(response.status) + "\r\n";
                bool hasType = false;
                for (const auto& [name, value] : response.headers) {
                    bytes += name + ": " + value + "\r\n";
                    hasType = hasType || name.toLower() == "content-type";
                }
                if (!hasType)
                    bytes += "Content-Type: application/json\r\n";
                // A HEAD answer announces the length of the body it leaves out, as a GET for the
                // same path would.
                bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
                bytes += "Connection: close\r\n\r\n";
                if (!head)
                    bytes += response.body;
                guard->write(bytes);
                // Closes only once the bytes just queued have been written.
                guard->disconnectFromHost();
            };
            if (response.delayMs > 0)
                QTimer::singleShot(response.delayMs, socket, send);
            else
                send();
        });
    }

private:
    // The client's hello is read whole before the answer, so the client
    // never meets a reset instead.
    void misfit(qintptr descriptor, LocalHttpPeer::Misfit misfit)
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto hello = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, misfit, hello] {
            // Bytes 3 and 4 are the length, high byte first: 0x02 0x00 means 512, so 517 bytes are
            // awaited. The uchar casts keep values above 127 from turning negative.
            hello->append(socket->readAll());
            // A TLS record: type, version, then its length in two bytes.
            if (hello->size() < 5 || hello->size() < 5 + ((uchar(hello->at(3)) << 8) | uchar(hello->at(4))))
                return;
            if (misfit == LocalHttpPeer::Misfit::plainHttp) {
                const QByteArray page = "<html><body><h1>400 Bad Request</h1></body></html>";
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: " +
                              QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
            } else if (misfit == LocalHttpPeer::Misfit::alert) {
                // A fatal handshake_failure alert record.
                socket->write(QByteArray::fromHex("15030300020228"));
            }
            // hangUp matches neither branch, so it closes without sending a byte.
            socket->disconnectFromHost();
        });
    }

    LocalHttpPeer* m_owner;
};

LocalHttpPeer::LocalHttpPeer() : LocalHttpPeer(Options{}) {}

LocalHttpPeer::LocalHttpPeer(Options options) : m_options(std::move(options))
{
    // Without TLS, or with a misfit, no certificate is presented and m_identity stays
    // default-constructed.
    if (m_options.tls && m_options.misfit == Misfit::none)
        m_identity =
            m_options.identity ? *m_options.identity : TlsIdentity::generate({m_options.address.toString()});
    m_thread.setObjectName(QStringLiteral("LocalHttpPeer"));
    m_thread.start();
    // Created without a parent, since Qt does not move an object that has one to another thread.
    m_server = new PeerServer(this);
    m_server->moveToThread(&m_thread);
    bool listening = false;
    // Listening has to start on the thread that will handle the connections. The blocking call
    // also ensures that both listening and m_port are set before they are read here; for port 0,
    // serverPort() gives the port the system chose.
    QMetaObject::invokeMethod(
        m_server,
        [this, &listening] {
            listening = m_server->listen(m_options.address, m_options.port);
            m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (!listening)
        qFatal("LocalHttpPeer cannot listen on %s", qPrintable(m_options.address.toString()));
}

LocalHttpPeer::~LocalHttpPeer()
{
    // The server is deleted on its own thread while the event loop still runs; after quit() this
    // blocking call would never be carried out. For the same reason the peer must not be destroyed
    // from its own thread, for instance inside a handler.
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void LocalHttpPeer::serve(const QByteArray& path, Response response)
{
    // May be called while the peer is running; a path served again gets the new response from the
    // next request on.
    QMutexLocker locker(&m_lock);
    m_routes.insert(path, std::move(response));
}

void LocalHttpPeer::serve(const QByteArray& path, int status, const QByteArray& body, int delayMs)
{
    Response response;
    response.status = status;
    response.body = body;
    response.delayMs = delayMs;
    serve(path, std::move(response));
}

// A handler takes precedence over all routes; setting an empty one brings them back.
void LocalHttpPeer::setHandler(Handler handler)
{
    QMutexLocker locker(&m_lock);
    m_handler = std::move(handler);
}

QUrl LocalHttpPeer::url(const QString& pathAndQuery) const
{
    const QString host = m_options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + m_options.address.toString() + QLatin1Char(']')
                             : m_options.address.toString();
    return QUrl(QStringLiteral("%1://%2:%3%4")
                    .arg(m_options.tls || m_options.misfit != Misfit::none ? QStringLiteral("https")
                                                                           : QStringLiteral("http"),
                         host)
                    .arg(m_port)
                    .arg(pathAndQuery));
}

QList<LocalHttpPeer::Request> LocalHttpPeer::requests() const
{
    // The copy is made under the lock, so the caller can walk it while further requests are
    // recorded.
    QMutexLocker locker(&m_lock);
    return m_requests;
}

void LocalHttpPeer::clearRequests()
{
    QMutexLocker locker(&m_lock);
    m_requests.clear();
}

LocalHttpPeer::Response LocalHttpPeer::answer(const Request& request)
{
    // The handler is copied under the lock but called after its release. It may therefore call
    // serve() or requests() itself, which would deadlock on this non-recursive mutex, and a slow
    // one does not hold up the test's thread there.
    Handler handler;
    {
        QMutexLocker locker(&m_lock);
        handler = m_handler;
        if (!handler) {
            const auto it = m_routes.constFind(request.path);
            if (it != m_routes.constEnd())
                return *it;
            return Response{404, "{\"error\":\"not found\"}", {}, 0};
        }
    }
    return handler(request);
}

void LocalHttpPeer::record(const Request& request)
{
    QMutexLocker locker(&m_lock);
    m_requests.append(request);
}
