/*
 * Plays a hub's pairing and device service over TLS: a client sends a PKCE challenge, gets a code,
 * trades code and verifier for a token, and reads the device list with that token. Requests go
 * from the peer's handler to answer(), which logs them, lets a canned answer win, and otherwise
 * picks the step by path and method. authorize() stores the challenge that exchange() checks, so a
 * token request needs an authorize request before it. The handler runs on the peer's thread while
 * a test calls setters and getters, so the state both touch is guarded by m_lock.
 */
#include "FakeHub.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUrl>
#include <QUrlQuery>

namespace {

LocalHttpPeer::Response json(int status, const QJsonObject& object)
{
    return LocalHttpPeer::Response{status, QJsonDocument(object).toJson(QJsonDocument::Compact), {}, 0};
}

// application/x-www-form-urlencoded as a server reads it: "+" is a blank.
QMap<QString, QString> formFields(const QByteArray& body)
{
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of its value, and "+"
    // becomes a blank before "%2B" becomes "+": "code=a%2Bb+c" gives "a+b c". A pair without "="
    // gets an empty value, and of two pairs with one name the later wins.
    QMap<QString, QString> fields;
    for (QByteArray pair : body.split('&')) {
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

// 32 hash bytes in URL-safe base64 without padding make 43 characters, the length authorize()
// demands of a challenge.
QString s256(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

FakeHub::FakeHub(const QHostAddress& address)
    : m_address(address), m_identity(TlsIdentity::generate({address.toString()}, {}))
{
    listen();
}

FakeHub::~FakeHub() = default;

void FakeHub::listen()
{
    // The old peer goes first, since the new one needs the same address and fixed port. Log,
    // answers and challenge live in this class, not in the peer, so they outlast a swap.
    m_peer.reset();
    m_peer = std::make_unique<LocalHttpPeer>(
        LocalHttpPeer::Options{.tls = true, .address = m_address, .port = port, .identity = m_identity});
    m_peer->setHandler([this](const LocalHttpPeer::Request& request) { return answer(request); });
}

QString FakeHub::fingerprint() const
{
    return m_identity.sha256Fingerprint();
}

void FakeHub::swapCertificate()
{
    // Must come before listen(), which hands m_identity to the new peer. No lock is needed for it,
    // as answer() and its helpers do not read it.
    m_identity = TlsIdentity::generate({m_address.toString()}, {});
    listen();
}

void FakeHub::setCodeAnswer(CodeAnswer answer)
{
    QMutexLocker locker(&m_lock);
    m_codeAnswer = answer;
}

void FakeHub::setTokenAnswer(TokenAnswer answer)
{
    QMutexLocker locker(&m_lock);
    m_tokenAnswer = answer;
}

void FakeHub::setToken(const QString& token)
{
    QMutexLocker locker(&m_lock);
    m_token = token;
}

QString FakeHub::token() const
{
    QMutexLocker locker(&m_lock);
    return m_token;
}

void FakeHub::setDevices(const QByteArray& body)
{
    QMutexLocker locker(&m_lock);
    m_devices = body;
}

// The key leaves out "/v1/": "devices" stands for "/v1/devices". A second answer for a path
// replaces the first.
void FakeHub::setAnswer(const QString& path, LocalHttpPeer::Response response)
{
    QMutexLocker locker(&m_lock);
    m_answers.insert(path, std::move(response));
}

void FakeHub::clearAnswer(const QString& path)
{
    QMutexLocker locker(&m_lock);
    m_answers.remove(path);
}

QByteArray FakeHub::paddedList(qsizetype size)
{
    // The brackets count, so `size` must be at least 2: 10 gives eight blanks between them.
    return QByteArray("[") + QByteArray(size - 2, ' ') + QByteArray("]");
}

QList<LocalHttpPeer::Request> FakeHub::requests() const
{
    QMutexLocker locker(&m_lock);
    return m_requests;
}

QList<LocalHttpPeer::Request> FakeHub::requests(const QByteArray& path) const
{
    QList<LocalHttpPeer::Request> matching;
    // requests() takes the lock and returns a copy, so this function must not hold it too: QMutex
    // is not recursive by default. `path` is the whole path here, "/v1/" included.
    for (const LocalHttpPeer::Request& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeHub::clearRequests()
{
    QMutexLocker locker(&m_lock);
    m_requests.clear();
}

QStringList FakeHub::refusals() const
{
    QMutexLocker locker(&m_lock);
    return m_refusals;
}

// On the peer's thread.
LocalHttpPeer::Response FakeHub::answer(const LocalHttpPeer::Request& request)
{
    {
        // The block ends before authorize() and exchange() run, as they take m_lock themselves and
        // would deadlock. Logging comes first, so a request answered by a canned answer or a 404
        // is recorded as well.
        QMutexLocker locker(&m_lock);
        m_requests.append(request);
        const QString path = QString::fromUtf8(request.path).mid(4);
        if (request.path.startsWith("/v1/") && m_answers.contains(path))
            return m_answers.value(path);
    }
    if (request.path == "/v1/oauth/authorize" && request.method == "GET")
        return authorize(request);
    if (request.path == "/v1/oauth/token" && request.method == "POST")
        return exchange(request);
    if (request.path == "/v1/devices" && request.method == "GET") {
        QMutexLocker locker(&m_lock);
        if (request.headers.value("authorization") != "Bearer " + m_token.toUtf8())
            return json(401, {{QStringLiteral("error"), QStringLiteral("unauthorized")}});
        return LocalHttpPeer::Response{200, m_devices, {}, 0};
    }
    return json(404, {{QStringLiteral("error"), QStringLiteral("not found")}});
}

LocalHttpPeer::Response FakeHub::authorize(const LocalHttpPeer::Request& request)
{
    const QUrlQuery query(QUrl::fromEncoded("https://hub" + request.target));
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));
    if (query.queryItemValue(QStringLiteral("audience")) != QLatin1String("homesmart.local") ||
        query.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code") ||
        query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") ||
        challenge.size() != 43)
        return json(400, {{QStringLiteral("error"), QStringLiteral("invalid_request")}});
    // Only a well-formed request gets here, so a refused one leaves an earlier challenge in place.
    // The challenge is stored even when the code goes out as a number.
    QMutexLocker locker(&m_lock);
    m_challenge = challenge;
    if (m_codeAnswer == CodeAnswer::number)
        return json(200, {{QStringLiteral("code"), 4711}});
    return json(200, {{QStringLiteral("code"), issuedCode}});
}

LocalHttpPeer::Response FakeHub::exchange(const LocalHttpPeer::Request& request)
{
    const QMap<QString, QString> fields = formFields(request.body);
    QMutexLocker locker(&m_lock);
    // Mismatches are collected before answering, so one refusal line can name several, as in
    // "name, verifier", while the client just sees invalid_grant. A missing field reads as an
    // empty string and counts as wrong.
    QStringList wrong;
    if (request.headers.value("content-type") != "application/x-www-form-urlencoded")
        wrong << QStringLiteral("content type");
    if (fields.value(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
        wrong << QStringLiteral("grant type");
    if (fields.value(QStringLiteral("name")) != QLatin1String("Enlumo"))
        wrong << QStringLiteral("name");
    if (fields.value(QStringLiteral("code")) != issuedCode)
        wrong << QStringLiteral("code");
    if (m_challenge.isEmpty() || s256(fields.value(QStringLiteral("code_verifier"))) != m_challenge)
        wrong << QStringLiteral("verifier");
    if (!wrong.isEmpty()) {
        m_refusals << wrong.join(QStringLiteral(", "));
        return json(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")}});
    }
    if (m_tokenAnswer == TokenAnswer::empty)
        return json(200, {{QStringLiteral("access_token"), QString()}});
    return json(200, {{QStringLiteral("access_token"), m_token},
                      {QStringLiteral("token_type"), QStringLiteral("Bearer")}});
}
