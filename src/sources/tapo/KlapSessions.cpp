/*
 * Sends one encrypted read to a plug and returns the decrypted answer, keeping the negotiated keys
 * from one read to the next. A request waits for its host's turn, drops a session that is expired
 * or was made with other credentials, shakes hands if none is left, and then sends. The lock set,
 * the waiter queues and the session map are all keyed by the host string. handshake and send
 * expect their caller to hold the turn already, and a destructor hands it on when the request
 * ends.
 */
#include "KlapSessions.h"

#include "TapoError.h"
#include "TapoKlap.h"
#include "platform/DeviceHttpClient.h"
#include "platform/NetworkAddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <openssl/rand.h>

namespace {

constexpr qint64 longestSessionSeconds = 3600;
// send stops here, since one more step would wrap to 0 and go through used numbers again under the
// same keys.
constexpr quint32 lastSequence = 0xFFFFFFFF;

const QByteArray contentType = "application/octet-stream";

DeviceHttpClient::Options sessionOptions()
{
    return DeviceHttpClient::Options{
        .timeoutMs = 15000, .maxBodyBytes = 1024 * 1024, .idleTimeoutMs = 8000, .noProxy = true};
}

[[noreturn]] void fail(const char* sentence)
{
    throw TapoError(QString::fromUtf8(sentence));
}

QUrl exchangeUrl(const QString& host, const QString& step)
{
    return QUrl(QStringLiteral("http://") + host + QStringLiteral("/app/") + step);
}

QByteArray authHash(const QString& username, const QString& password)
{
    // SHA-256 over two 20-byte SHA-1 digests, so the result is 32 bytes whatever the input
    // lengths, and a session can recognise its account without holding the password.
    return TapoKlap::hash(TapoKlap::sha1(username) + TapoKlap::sha1(password));
}

} // namespace

// Waits for a host's turn; the host stays locked while the turn passes on.
class KlapSessions::Turn
{
public:
    Turn(KlapSessions& sessions, QString host) : m_sessions(sessions), m_host(std::move(host)) {}
    bool await_ready()
    {
        if (m_sessions.m_locked.contains(m_host))
            return false;
        // A free host is locked at once and the caller runs on without suspending.
        m_sessions.m_locked.insert(m_host);
        return true;
    }
    // Someone else holds the lock, so the waiter only joins the end of the queue. release resumes
    // it with the lock still set, which is why await_resume has nothing left to claim.
    void await_suspend(std::coroutine_handle<> waiter) { m_sessions.m_waiters[m_host].push_back(waiter); }
    void await_resume() const {}

private:
    KlapSessions& m_sessions;
    QString m_host;
};

// Gives the turn back on every way out of a request, before its caller goes on.
class KlapSessions::TurnRelease
{
public:
    TurnRelease(KlapSessions& sessions, QString host) : m_sessions(sessions), m_host(std::move(host)) {}
    ~TurnRelease() { m_sessions.release(m_host); }
    // A copy would release the turn twice and let two requests for one host overlap.
    TurnRelease(const TurnRelease&) = delete;
    TurnRelease& operator=(const TurnRelease&) = delete;

private:
    KlapSessions& m_sessions;
    QString m_host;
};

KlapSessions& KlapSessions::shared()
{
    static KlapSessions* instance = new KlapSessions;
    return *instance;
}

KlapSessions::KlapSessions() : m_clock([] { return QDateTime::currentDateTimeUtc(); }) {}

// Defined here because the header only declares DeviceHttpClient, and destroying the sessions'
// unique_ptr needs the complete type.
KlapSessions::~KlapSessions() = default;

std::optional<QDateTime> KlapSessions::expiry(const QString& host) const
{
    const auto found = m_sessions.find(host);
    if (found == m_sessions.end())
        return std::nullopt;
    return found->second.expires;
}

void KlapSessions::setSequence(const QString& host, quint32 sequence)
{
    const auto found = m_sessions.find(host);
    if (found != m_sessions.end())
        found->second.keys.sequence = sequence;
}

KlapSessions::Turn KlapSessions::acquire(const QString& host)
{
    return Turn(*this, host);
}

void KlapSessions::release(const QString& host)
{
    const auto queue = m_waiters.find(host);
    // With someone waiting, the lock stays in place and passes to the first in the queue. A caller
    // that arrives before the timer fires finds the host locked and lines up behind.
    if (queue != m_waiters.end() && !queue->second.empty()) {
        const std::coroutine_handle<> next = queue->second.front();
        queue->second.pop_front();
        // Resuming right here would run the next request nested inside the destructor of the one
        // that is ending. With m_context as the receiver, a pending resumption is dropped if this
        // object goes first.
        QTimer::singleShot(0, &m_context, [next] { next.resume(); });
        return;
    }
    m_locked.remove(host);
    if (queue != m_waiters.end())
        m_waiters.erase(queue);
}

void KlapSessions::purge(const QDateTime& now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // A locked host may have a send in flight that uses the session's client, so its entry
        // stays even when expired. That includes the host of the calling request, which therefore
        // checks its own session separately.
        if (it->second.expires <= now && !m_locked.contains(it->first))
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

QCoro::Task<QByteArray> KlapSessions::request(QString host, QString username, QString password,
                                              TapoReadMethod method, CancelToken cancel)
{
    if (!NetworkAddress::isLocalIPv4(host))
        fail("Eine lokale IPv4-Adresse ist erforderlich.");
    co_await acquire(host);
    const TurnRelease turn(*this, host);
    // Checked only once the guard exists, so a caller cancelled while waiting still passes the
    // turn on.
    cancel.check();

    const QByteArray auth = authHash(username, password);
    // Read after the wait, which may have outlasted the session.
    const QDateTime now = m_clock();
    purge(now);
    if (const auto known = m_sessions.find(host);
        known != m_sessions.end() && (known->second.auth != auth || known->second.expires <= now))
        m_sessions.erase(known);

    bool retried = false;
    for (;;) {
        // Decides whether a failure is final. A reused session that fails is erased, the next pass
        // finds none and is fresh, and a second failure then goes to the caller.
        const bool fresh = m_sessions.count(host) == 0;
        if (fresh) {
            // Outside the try block: a failed handshake ends the request at once and stores
            // nothing.
            Session made = co_await handshake(host, auth, cancel);
            m_sessions.insert_or_assign(host, std::move(made));
        }
        std::exception_ptr failure;
        try {
            co_return co_await send(host, method, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        // Erased by key because send may already have removed the entry when its sequence ran out;
        // a missing key is no error.
        m_sessions.erase(host);
        if (fresh || retried || cancel.cancelled())
            std::rethrow_exception(failure);
        // A reused session may have ended on the device's side: one more
        // try, which makes a new session.
        retried = true;
    }
}

QCoro::Task<KlapSessions::Session> KlapSessions::handshake(QString host, QByteArray auth, CancelToken cancel)
{
    // Whatever fails from here on drops the new client with its exchanges.
    auto http = std::make_unique<DeviceHttpClient>(sessionOptions());

    QByteArray localSeed(16, '\0');
    // RAND_bytes reports success only with 1; on any other result the all-zero buffer must not
    // serve as a seed.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(localSeed.data()), int(localSeed.size())) != 1)
        fail("Zufallsquelle nicht verfügbar.");

    const DeviceHttpClient::Response first =
        co_await http->send("POST", exchangeUrl(host, QStringLiteral("handshake1")),
                            {{"Content-Type", contentType}}, localSeed, cancel);
    const TapoKlap::Handshake answer =
        TapoKlap::readHandshake(first.status, first.body, first.headers, localSeed, auth);

    // Proves to the plug that this side knows the auth hash too. The seeds stand in the opposite
    // order to the plug's own proof, so that one cannot simply be sent back.
    const DeviceHttpClient::Response second =
        co_await http->send("POST", exchangeUrl(host, QStringLiteral("handshake2")),
                            {{"Content-Type", contentType}, {"Cookie", answer.cookie}},
                            TapoKlap::hash(answer.remoteSeed + localSeed + auth), cancel);
    if (second.status != 200)
        fail("Gerät antwortet nicht mit HTTP 200 (KLAP erforderlich).");

    Session session;
    session.http = std::move(http);
    session.cookie = answer.cookie;
    session.auth = auth;
    session.keys = TapoKlap::derive(localSeed, answer.remoteSeed, auth);
    // Never longer than an hour, whatever the cookie allows.
    const QDateTime limit = m_clock().addSecs(longestSessionSeconds);
    // The earlier of the two moments wins: a cookie valid for 20 minutes gives 20 minutes, one
    // valid for a day gives an hour, and one without an expiry date also gives an hour.
    session.expires =
        answer.cookieExpiry.isValid() && answer.cookieExpiry < limit ? answer.cookieExpiry : limit;
    co_return session;
}

QCoro::Task<QByteArray> KlapSessions::send(QString host, TapoReadMethod method, CancelToken cancel)
{
    const auto found = m_sessions.find(host);
    if (found == m_sessions.end())
        fail("KLAP-Sitzung fehlt.");
    Session& session = found->second;
    if (session.keys.sequence == lastSequence) {
        m_sessions.erase(found);
        fail("KLAP-Sequenz erschöpft.");
    }
    // Stored before anything is sent, so no number is ever used twice.
    const quint32 sequence = session.keys.sequence + 1;
    session.keys.sequence = sequence;

    // These four bytes complete the 12-byte IV prefix to the 16 bytes crypt demands, and give each
    // message its own IV.
    const QByteArray sequenceBytes = TapoKlap::sequenceBytes(sequence);
    const QJsonObject plain{{QStringLiteral("method"), TapoReadMethods::rawValue(method)},
                            {QStringLiteral("requestTimeMils"), m_clock().toMSecsSinceEpoch()}};
    const QByteArray ciphertext = TapoKlap::crypt(QJsonDocument(plain).toJson(QJsonDocument::Compact),
                                                  session.keys.key, session.keys.iv + sequenceBytes, true);
    // The 32-byte signature goes first and covers the sequence and the ciphertext, the same layout
    // openAnswer expects in the reply.
    const QByteArray body = TapoKlap::hash(session.keys.sig + sequenceBytes + ciphertext) + ciphertext;
    const TapoKlap::Keys keys = session.keys;
    const QByteArray cookie = session.cookie;
    // The session stays while this host's turn is held, and with it the client.
    DeviceHttpClient* const http = session.http.get();

    // The device reads the number as a signed 32-bit value.
    const QUrl url = exchangeUrl(host, QStringLiteral("request?seq=") + QString::number(qint32(sequence)));
    // A sequence of 2147483648 appears in the URL as -2147483648; signature and IV use the same
    // four bytes either way.
    const DeviceHttpClient::Response answer =
        co_await http->send("POST", url, {{"Content-Type", contentType}, {"Cookie", cookie}}, body, cancel);
    co_return TapoKlap::openAnswer(answer.status, answer.body, keys, sequence);
}
