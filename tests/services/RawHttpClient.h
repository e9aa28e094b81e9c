#pragma once

#include "services/PowerHTTPServer.h"

#include <QHostAddress>
#include <QMutex>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>
#include <sys/socket.h>

// Talks to the read API the way an outside client would: raw bytes over a
// plain socket, read until the server closes.
namespace RawHttpClient {

using namespace std::chrono_literals;

struct Reply
{
    QByteArray bytes;
    // The server closed the connection (else the wait ran out while it was open).
    bool closed = false;
    bool connected = false;
};

struct Options
{
    std::chrono::milliseconds pause = 0ms; // between chunks
    bool halfClose = false;                // end our sending side after the last chunk
    std::chrono::milliseconds wait = 3000ms;
    QHostAddress from = QHostAddress(); // source address, when not the default
};

inline Reply exchange(const QHostAddress& address, quint16 port, const QList<QByteArray>& chunks,
                      const Options& options = {})
{
    Reply reply;
    QTcpSocket socket;
    if (!options.from.isNull() && !socket.bind(options.from, 0))
        return reply;
    socket.connectToHost(address, port);
    reply.connected = socket.waitForConnected(2000);
    if (!reply.connected)
        return reply;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        socket.write(chunks[i]);
        socket.waitForBytesWritten(1000);
        if (options.pause > 0ms && i + 1 < chunks.size())
            QThread::msleep(static_cast<unsigned long>(options.pause.count()));
    }
    if (options.halfClose)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + options.wait;
    while (socket.state() == QAbstractSocket::ConnectedState && std::chrono::steady_clock::now() < deadline) {
        socket.waitForReadyRead(50);
        reply.bytes += socket.readAll();
    }
    reply.bytes += socket.readAll();
    reply.closed = socket.state() != QAbstractSocket::ConnectedState;
    return reply;
}

inline Reply exchange(quint16 port, const QList<QByteArray>& chunks, const Options& options = {})
{
    return exchange(QHostAddress(QHostAddress::LocalHost), port, chunks, options);
}

// Status texts arrive on the server's thread.
class StatusLog
{
public:
    void append(const QString& text)
    {
        QMutexLocker lock(&m_mutex);
        m_texts.append(text);
    }
    QStringList texts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_texts;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_texts;
};

// Starts the server and waits until it listens; 0 when it did not get there.
inline quint16 start(PowerHTTPServer& server, const QString& token, bool lan = false, quint16 port = 0,
                     std::shared_ptr<StatusLog> log = {})
{
    auto bound = std::make_shared<std::promise<quint16>>();
    std::future<quint16> ready = bound->get_future();
    server.start(
        port, lan, token, [bound](quint16 p) { bound->set_value(p); },
        [log](const QString& text) {
            if (log)
                log->append(text);
        });
    if (ready.wait_for(5s) != std::future_status::ready)
        return 0;
    return ready.get();
}

} // namespace RawHttpClient
