#pragma once

#include "LocalHttpPeer.h"
#include "NetnsAddresses.h"
#include "TlsIdentity.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <memory>

// An IKEA DIRIGERA hub as the application meets it, on port 8443 of a private
// address inside the test's network namespace, with a self-signed
// certificate made at test time. It pairs by PKCE as the real hub does
// ("/v1/oauth/authorize", then "/v1/oauth/token", checking the challenge
// against the verifier and the form), serves "/v1/devices" only to the bearer
// of the token it issued, and logs every request.
class FakeHub
{
public:
    static constexpr quint16 port = 8443;
    // Characters that a form must percent-encode to arrive intact.
    static inline const QString issuedCode = QStringLiteral("c0de+/&=ä ?");
    static inline const QString defaultToken = QStringLiteral("dirigera-access-token-4f1c9a");

    enum class CodeAnswer
    {
        text,   // {"code": "…"}
        number, // {"code": 4711}
    };
    enum class TokenAnswer
    {
        token, // {"access_token": "…"}
        empty, // {"access_token": ""}
    };

    explicit FakeHub(const QHostAddress& address = TestSupport::Netns::device);
    ~FakeHub();

    QString host() const { return m_address.toString(); }
    // Lowercase hex SHA-256 of the certificate it presents now.
    QString fingerprint() const;
    const TlsIdentity& identity() const { return m_identity; }
    // Presents a new certificate from now on (a reset hub, or an impostor).
    void swapCertificate();

    void setCodeAnswer(CodeAnswer answer);
    void setTokenAnswer(TokenAnswer answer);
    // The token it hands out and accepts; defaultToken at first.
    void setToken(const QString& token);
    QString token() const;
    // The answer to "/v1/devices" for the bearer of the token.
    void setDevices(const QByteArray& body);
    // Answers every request for "/v1/" + path with this instead, whatever it asks.
    void setAnswer(const QString& path, LocalHttpPeer::Response response);
    void clearAnswer(const QString& path);
    // "[" + blanks + "]": a device list of exactly `size` bytes.
    static QByteArray paddedList(qsizetype size);

    // Every request since the start or the last clearRequests(), certificate
    // swaps included.
    QList<LocalHttpPeer::Request> requests() const;
    QList<LocalHttpPeer::Request> requests(const QByteArray& path) const;
    void clearRequests();
    // Why the token exchange was refused, one line per refusal.
    QStringList refusals() const;

private:
    void listen();
    LocalHttpPeer::Response answer(const LocalHttpPeer::Request& request);
    LocalHttpPeer::Response authorize(const LocalHttpPeer::Request& request);
    LocalHttpPeer::Response exchange(const LocalHttpPeer::Request& request);

    QHostAddress m_address;
    TlsIdentity m_identity;
    std::unique_ptr<LocalHttpPeer> m_peer;

    mutable QMutex m_lock;
    QList<LocalHttpPeer::Request> m_requests;
    QMap<QString, LocalHttpPeer::Response> m_answers;
    CodeAnswer m_codeAnswer = CodeAnswer::text;
    TokenAnswer m_tokenAnswer = TokenAnswer::token;
    QString m_token = defaultToken;
    QByteArray m_devices = "[]";
    QString m_challenge;
    QStringList m_refusals;
};
