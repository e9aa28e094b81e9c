#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QHostAddress;
class QThread;

// The read API's TCP listener. Everything it does runs on a thread of its own;
// start, stop and publish return at once and take effect there in call order.
// Each connection carries one request, is answered by LocalHTTP::response and
// closed, and lives at most the connection lifetime from its acceptance.
class PowerHTTPServer
{
public:
    using ReadyCallback = std::function<void(quint16 port)>;
    using StatusCallback = std::function<void(const QString& text)>;

    static constexpr int maximumConnections = 16;

    // The lifetime is a parameter only so tests need not wait 5 s.
    explicit PowerHTTPServer(std::chrono::milliseconds connectionLifetime = std::chrono::seconds(5));
    ~PowerHTTPServer();
    PowerHTTPServer(const PowerHTTPServer&) = delete;
    PowerHTTPServer& operator=(const PowerHTTPServer&) = delete;

    // Ends any running listener and its connections, then listens on
    // 127.0.0.1, or 0.0.0.0 when `lan`, never on IPv6. A listener keeps the
    // token it was started with. Both callbacks run on the server's thread;
    // `ready` gets the bound port (port 0 binds a free one).
    void start(quint16 port, bool lan, const QString& token, ReadyCallback ready, StatusCallback status);
    // Ends the listener and every connection; reports nothing.
    void stop();
    // The body of every later authorised answer; "{}" until the first call.
    void publish(const QByteArray& snapshot);

    // Loopback and the private IPv4 ranges 10/8, 172.16/12 and 192.168/16;
    // never link-local, public or any IPv6 form, IPv4-mapped ones included.
    static bool acceptsPeer(const QHostAddress& address);

private:
    class Listener;

    std::unique_ptr<QThread> m_thread;
    Listener* m_listener; // lives on m_thread
};
