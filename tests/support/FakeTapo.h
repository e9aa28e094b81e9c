#pragma once

#include "LocalHttpPeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A Tapo plug on port 80 at a private address inside the test's network
// namespace, speaking KLAP with code of its own: its own remote seed, the
// handshake checked in both steps, every request's signature, sequence
// number and IV checked, answers encrypted back. It answers the device
// methods from fixture JSON (tests/support/fixtures/tapo/), records what it
// saw, and misbehaves on demand.
class FakeTapo
{
public:
    enum class Step
    {
        handshake1,
        handshake2,
        request,
    };
    enum class Fault
    {
        none,
        wrongProof,      // handshake1: a proof made with another account
        shortAnswer,     // handshake1: 47 bytes; request: 32 bytes
        longAnswer,      // handshake1: 49 bytes
        noCookie,        // handshake1
        lowerCaseCookie, // handshake1: "tp_sessionid"
        redirect,        // 302 to another path
        serverError,     // 500
        refused,         // request: "error_code" -1
        textErrorCode,   // request: "error_code" "0", a text
        withoutResult,   // request: "error_code" 0 and no "result"
        badSignature,    // request: a signature over other bytes
    };

    // What one request carried, as the device understood it.
    struct Request
    {
        QString method;
        quint32 sequence = 0;
        QByteArray target; // path and query as sent
        QByteArray cookie;
    };

    static inline const QString defaultUsername = QStringLiteral("haus@example.org");
    static inline const QString defaultPassword = QStringLiteral("Geheim 123");
    static constexpr const char* deviceID = "80221A2F3C5D6E7F8091A2B3C4D5E6F708192A3B";

    // Answers as a P110 plug with energy version 1 unless told otherwise.
    explicit FakeTapo(const QHostAddress& address, QString deviceId = QString::fromLatin1(deviceID));
    ~FakeTapo();

    QString host() const { return m_address.toString(); }

    void setAccount(const QString& username, const QString& password);
    // The fixtures' answers again, and no faults.
    void resetAnswers();
    // The result object of a method; none makes the device answer that
    // method with "error_code" -1011, as for a method it does not know.
    void setResult(const QString& method, std::optional<QJsonObject> result);
    QJsonObject result(const QString& method) const;
    // Changes members of get_device_info's result.
    void setInfo(const QString& key, const QJsonValue& value);
    // "energy_monitoring" at this "ver_code", or no such component.
    void setEnergyVersion(std::optional<int> version);
    // The next `times` exchanges of the step misbehave (-1: until told otherwise).
    void setFault(Step step, Fault fault, int times = -1);
    // A Max-Age attribute on the session cookie.
    void setCookieMaxAge(std::optional<qint64> seconds);
    // Every request answer waits this long.
    void setAnswerDelay(int ms);

    int handshakes() const;          // handshake1 requests answered with a seed
    QList<Request> requests() const; // decrypted requests, in order
    QStringList methods() const;
    QList<LocalHttpPeer::Request> exchanges() const { return m_peer->requests(); }
    // Anything a correct client would never send (a wrong handshake2, an
    // unknown cookie, a bad signature, a sequence number used twice or not
    // readable, an IV that does not decrypt).
    QStringList complaints() const;
    void clearRecords();

private:
    struct Session
    {
        QByteArray localSeed;
        QByteArray remoteSeed;
        bool confirmed = false;
        QByteArray key;
        QByteArray iv;
        QByteArray sig;
        QSet<quint32> used; // sequence numbers seen on this session
    };

    LocalHttpPeer::Response answer(const LocalHttpPeer::Request& request);
    LocalHttpPeer::Response handshake1(const LocalHttpPeer::Request& request, Fault fault);
    LocalHttpPeer::Response handshake2(const LocalHttpPeer::Request& request, Fault fault);
    LocalHttpPeer::Response deviceRequest(const LocalHttpPeer::Request& request, Fault fault);
    Fault takeFault(Step step);
    QByteArray auth() const;

    QHostAddress m_address;
    QString m_deviceId;
    mutable QMutex m_lock;
    QString m_username = defaultUsername;
    QString m_password = defaultPassword;
    QMap<QString, std::optional<QJsonObject>> m_results;
    QMap<Step, std::pair<Fault, int>> m_faults;
    std::optional<qint64> m_maxAge;
    int m_delayMs = 0;
    QMap<QByteArray, Session> m_sessions; // by cookie value
    int m_handshakes = 0;
    QList<Request> m_requests;
    QStringList m_complaints;
    std::unique_ptr<LocalHttpPeer> m_peer; // last: its thread calls answer()
};
