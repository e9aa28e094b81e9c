#pragma once

#include "support/LocalHttpPeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <memory>

// A Shelly on port 80 at a private address inside the test's network
// namespace: a first-generation plug or a Pro 3EM, answering "/shelly" and
// its status path, optionally behind Basic or Digest login. Digest answers
// are checked the way RFC 7616 defines them, independently of the client.
class FakeShelly
{
public:
    enum class Kind
    {
        plug,   // first generation: "/status"
        pro3em, // later generation: "/rpc/Shelly.GetStatus"
    };
    enum class Login
    {
        none,
        basic,
        digestMD5,
        digestSHA256,
    };

    static constexpr const char* plugID = "shplg-s-c45bbe6a12f0";
    static constexpr const char* pro3emID = "shellypro3em-a8032abe54dc";

    FakeShelly(Kind kind, const QHostAddress& address, Login login = Login::none,
               QString password = QStringLiteral("secret"));

    QString host() const { return m_address.toString(); }
    QByteArray statusPath() const;

    // Replaces an answer; the login still guards the status path.
    void setAnswer(const QByteArray& path, LocalHttpPeer::Response response);
    void setIdentification(const QByteArray& body);
    void setPassword(const QString& password);

    QList<LocalHttpPeer::Request> requests() const { return m_peer->requests(); }
    QList<LocalHttpPeer::Request> requests(const QByteArray& path) const;
    // Authorization headers that passed the check.
    int acceptedLogins() const;
    // Why a Digest answer was malformed (not merely a wrong password).
    QStringList digestComplaints() const;

private:
    LocalHttpPeer::Response answer(const LocalHttpPeer::Request& request);
    LocalHttpPeer::Response challenge() const;
    bool loginAccepted(const QByteArray& authorization, const QByteArray& target);

    Kind m_kind;
    QHostAddress m_address;
    Login m_login;
    QString m_realm;
    QString m_nonce;

    mutable QMutex m_lock;
    QString m_password;
    QMap<QByteArray, LocalHttpPeer::Response> m_answers;
    int m_accepted = 0;
    QStringList m_complaints;
    std::unique_ptr<LocalHttpPeer> m_peer; // last: its thread calls answer()
};
