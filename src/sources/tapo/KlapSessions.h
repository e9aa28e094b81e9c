#pragma once

#include "TapoKlap.h"
#include "TapoReadMethod.h"
#include "platform/CancelToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DeviceHttpClient;

// The KLAP sessions of the Tapo devices, one per address: made by the
// two-step handshake with the account's auth hash, reused for an hour at
// most, and dropped after any failed request. Only one exchange runs per
// device at a time; callers for one device take turns in arrival order,
// callers for different devices overlap. Lives on the GUI thread; its maps
// are read and written there without a suspension in between.
class KlapSessions
{
public:
    using Clock = std::function<QDateTime()>;

    // The one instance of the process; it lives until the process ends.
    static KlapSessions& shared();

    KlapSessions();
    ~KlapSessions();
    KlapSessions(const KlapSessions&) = delete;
    KlapSessions& operator=(const KlapSessions&) = delete;

    // The decrypted answer to `method` (JSON whose "error_code" is 0), on the
    // host's session, made anew when there is none. A failure on a reused
    // session is repeated once on a new one, unless `cancel` is set by then;
    // after any failure the host has no session. Throws TapoError, the HTTP
    // client's and the JSON reader's errors, and CancelledError when `cancel`
    // is set as the turn comes. A host that is not a local IPv4 address is
    // refused before anything else.
    QCoro::Task<QByteArray> request(QString host, QString username, QString password, TapoReadMethod method,
                                    CancelToken cancel = {});

    // "now" for expiry and the request times; the system clock unless set.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // For tests: what is known of a host's session, and its sequence number.
    bool hasSession(const QString& host) const { return m_sessions.count(host) != 0; }
    std::optional<QDateTime> expiry(const QString& host) const;
    void setSequence(const QString& host, quint32 sequence);

private:
    struct Session
    {
        std::unique_ptr<DeviceHttpClient> http; // dropped with the session
        QByteArray cookie;                      // the "Cookie" header: "TP_SESSIONID=…"
        QByteArray auth;                        // of the account that made it
        TapoKlap::Keys keys;                    // keys.sequence: the last one used
        QDateTime expires;
    };
    class Turn;
    class TurnRelease;

    QCoro::Task<Session> handshake(QString host, QByteArray auth, CancelToken cancel);
    QCoro::Task<QByteArray> send(QString host, TapoReadMethod method, CancelToken cancel);
    Turn acquire(const QString& host);
    void release(const QString& host);
    void purge(const QDateTime& now);

    Clock m_clock;
    std::map<QString, Session> m_sessions;
    QSet<QString> m_locked;
    std::map<QString, std::deque<std::coroutine_handle<>>> m_waiters;
    // Resumes the caller a turn passes to, from the event loop.
    QObject m_context;
};
