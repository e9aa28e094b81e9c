/*
 * Broadcasts a probe to the private IPv4 networks and gathers the hosts whose answers fit. scan()
 * hands the blocking search to a serial worker, where one UDP socket gets its options, then sends
 * to one target at a time and listens for a window after each send. Answers are judged by their
 * sender, not by the probe they belong to, so a late one still counts while a later window is
 * open.
 */
#include "TapoMeterDiscovery.h"

#include "TapoError.h"
#include "TapoMeterRules.h"
#include "platform/SerialExecutor.h"

#include <QSet>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace TapoMeterDiscovery {

namespace {

constexpr qsizetype headerBytes = 16;
// The header plus one byte: a datagram of 16 bytes or fewer has no body to parse.
constexpr qsizetype shortestAnswer = headerBytes + 1;
constexpr std::size_t bufferBytes = 8192;

[[noreturn]] void fail(const char* sentence)
{
    throw TapoError(QString::fromUtf8(sentence));
}

// Closed on every way out of the search.
class Socket
{
public:
    // Takes over the descriptor. Copying is deleted because two owners would close the same number
    // twice, and the second close could hit a descriptor opened since.
    explicit Socket(int descriptor) : m_descriptor(descriptor) {}
    ~Socket() { ::close(m_descriptor); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor;
};

QString dotted(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// One pass of the listening loop: at most one answer, or none after the
// receive time-out.
void receiveOne(int descriptor, const Timing& timing, QSet<QString>& found)
{
    char buffer[bufferBytes];
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t received =
        ::recvfrom(descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) {
        // A time-out returns at once to the loop; anything else must not spin.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            std::this_thread::sleep_for(timing.receive);
        return;
    }
    // The negative case is gone by now, so this comparison sees real lengths. Answers must come
    // from the port the probe went to; other datagrams are dropped without a message.
    if (received < shortestAnswer || sender.sin_family != AF_INET || ntohs(sender.sin_port) != port)
        return;
    const QByteArray body(buffer + headerBytes, received - headerBytes);
    if (const std::optional<QString> host = TapoMeterRules::discoveryHost(body, dotted(sender.sin_addr)))
        found.insert(*host);
}

QStringList scanBlocking(const CancelToken& cancel, const Timing& timing)
{
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        fail("UDP-Socket konnte nicht geöffnet werden.");
    // From here on a throw closes the descriptor too.
    const Socket socket(descriptor);
    const int on = 1;
    // Without this option the kernel refuses sends to a broadcast address.
    if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        fail("Broadcast nicht verfügbar.");
    // timeval wants whole seconds and the rest apart: 1500 ms become 1 s and 500000 µs, 250 ms
    // become 0 s and 250000 µs. A time-out of zero would mean waiting without limit, and neither
    // the deadline nor a cancellation would be noticed.
    const auto receiveUs = std::chrono::duration_cast<std::chrono::microseconds>(timing.receive).count();
    timeval wait{};
    wait.tv_sec = receiveUs / 1000000;
    wait.tv_usec = receiveUs % 1000000;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    const QStringList targets = broadcastTargets();
    if (targets.isEmpty())
        fail("Kein privates IPv4-Netz für die Suche gefunden. WLAN/Ethernet prüfen oder eine Geräte-IP "
             "eingeben.");

    const QByteArray message = probe();
    bool sentAny = false;
    QSet<QString> found;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& target : targets) {
            cancel.check();
            sockaddr_in destination{};
            destination.sin_family = AF_INET;
            destination.sin_port = htons(port);
            ::inet_pton(AF_INET, target.toLatin1().constData(), &destination.sin_addr);
            const ssize_t sent =
                ::sendto(descriptor, message.constData(), std::size_t(message.size()), 0,
                         reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
            // One complete send in any round is enough. A target that refuses the probe is still
            // listened to and does not end the search.
            sentAny = sentAny || sent == message.size();

            // The deadline is tested between receives, so a window can run over by about one
            // receive time-out. With the default 1500 ms, two networks and three rounds take about
            // 9 s.
            const auto deadline = std::chrono::steady_clock::now() + timing.window;
            while (std::chrono::steady_clock::now() < deadline) {
                cancel.check();
                receiveOne(descriptor, timing, found);
            }
        }
    }
    if (!sentAny)
        fail("Suchanfragen konnten nicht gesendet werden. Lokale Netzwerkberechtigung prüfen.");
    QStringList hosts(found.cbegin(), found.cend());
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

} // namespace

QByteArray probe()
{
    static const QByteArray bytes = QByteArray::fromHex("020000010000000000000000463cb5d3");
    return bytes;
}

QStringList broadcastTargets()
{
    // Two interfaces on the same network share a broadcast address, which is then probed once.
    QSet<QString> targets;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // The address pointers can be null and are tested before their family is read.
        // `ifa_broadaddr` has a meaning only with IFF_BROADCAST set.
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || !entry->ifa_addr ||
            entry->ifa_addr->sa_family != AF_INET || !entry->ifa_broadaddr ||
            entry->ifa_broadaddr->sa_family != AF_INET)
            continue;
        const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!TapoMeterRules::isLocalIPv4(dotted(own->sin_addr)))
            continue;
        targets.insert(dotted(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr));
    }
    ::freeifaddrs(list);
    QStringList sorted(targets.cbegin(), targets.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QCoro::Task<QStringList> scan(CancelToken cancel, Timing timing)
{
    // One search at a time has the thread; it blocks for seconds.
    static SerialExecutor searches;
    // Captured by value, because the job runs on another thread.
    auto job = [cancel, timing] { return scanBlocking(cancel, timing); };
    co_return co_await searches.run(std::move(job));
}

} // namespace TapoMeterDiscovery
