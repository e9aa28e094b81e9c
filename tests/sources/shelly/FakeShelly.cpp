/*
 * Plays a Shelly device over plain HTTP: answers are kept by path, and the status path can sit
 * behind a Basic or Digest login. The peer hands each request to answer(), which looks up the
 * path, checks the login and returns the stored answer, a 404 or a 401 challenge. The Digest check
 * recomputes the response from the realm, nonce and password held here and notes malformed fields.
 * Answers, password, counter and complaints are shared between the peer's handler and the test's
 * own calls, under one mutex.
 */
#include "FakeShelly.h"

#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// RFC 7616 quoted-string: a backslash escapes the next character.
QMap<QString, QString> digestParameters(const QString& header)
{
    QMap<QString, QString> result;
    // Starts behind the scheme, at 7 for "Digest ". Without a space indexOf gives -1, i becomes 0
    // and the loop is skipped, leaving the map empty.
    qsizetype i = header.indexOf(QLatin1Char(' ')) + 1;
    while (i > 0 && i < header.size()) {
        while (i < header.size() && (header[i] == QLatin1Char(' ') || header[i] == QLatin1Char(',')))
            ++i;
        const qsizetype equals = header.indexOf(QLatin1Char('='), i);
        if (equals < 0)
            break;
        const QString name = header.mid(i, equals - i).trimmed();
        i = equals + 1;
        QString value;
        if (i < header.size() && header[i] == QLatin1Char('"')) {
            ++i;
            while (i < header.size() && header[i] != QLatin1Char('"')) {
                // The backslash is dropped and the next character taken as it is, so an escaped
                // quote does not end the value.
                if (header[i] == QLatin1Char('\\'))
                    ++i;
                if (i < header.size())
                    value += header[i++];
            }
            // Steps over the closing quote. If that is missing, i ends up past the end, which the
            // outer condition also handles.
            ++i;
        } else {
            // Unquoted values, such as nc=00000001, run up to the next comma.
            while (i < header.size() && header[i] != QLatin1Char(','))
                value += header[i++];
            value = value.trimmed();
        }
        result.insert(name, value);
    }
    return result;
}

QByteArray statusBody(FakeShelly::Kind kind)
{
    if (kind == FakeShelly::Kind::plug)
        return TestSupport::fixture(QStringLiteral("sources/shelly/fixtures/plug-status.json"));
    // The device's clock agrees with ours.
    QJsonObject status =
        QJsonDocument::fromJson(
            TestSupport::fixture(QStringLiteral("sources/shelly/fixtures/pro3em-status.json")))
            .object();
    // toObject() returns a copy, so the changed object has to be inserted into the status again
    // below.
    QJsonObject sys = status.value(QStringLiteral("sys")).toObject();
    sys.insert(QStringLiteral("unixtime"), QDateTime::currentSecsSinceEpoch());
    status.insert(QStringLiteral("sys"), sys);
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

} // namespace

FakeShelly::FakeShelly(Kind kind, const QHostAddress& address, Login login, QString password)
    : m_kind(kind), m_address(address), m_login(login),
      m_realm(kind == Kind::plug ? QStringLiteral("SHPLG-S #6A12F0") : QString::fromLatin1(pro3emID)),
      m_nonce(QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral("/7ypfxlj9")),
      m_password(std::move(password))
{
    // These bodies are fixed and announce a login whatever Login was given; setIdentification()
    // swaps in another.
    m_answers.insert(
        "/shelly",
        LocalHttpPeer::Response{
            200,
            kind == Kind::plug
                ? QByteArray(R"({"type":"SHPLG-S","mac":"C45BBE6A12F0","auth":true,"fw":"1.14.0"})")
                : QByteArray(R"({"name":null,"id":"shellypro3em-a8032abe54dc","mac":"A8032ABE54DC",)"
                             R"("model":"SPEM-003CEBEU","gen":2,"ver":"1.4.4","app":"Pro3EM",)"
                             R"("auth_en":true,"auth_domain":"shellypro3em-a8032abe54dc"})"),
            {{"Content-Type", "application/json"}},
            0});
    // Built once, so the clock in a Pro 3EM status stays at the moment of construction.
    m_answers.insert(statusPath(), LocalHttpPeer::Response{200, statusBody(kind), {}, 0});
    m_peer =
        std::make_unique<LocalHttpPeer>(LocalHttpPeer::Options{.tls = false, .address = address, .port = 80});
    // From here on answer() can run on the peer's thread. The answers are filled before this,
    // which is why the constructor does not take the lock.
    m_peer->setHandler([this](const LocalHttpPeer::Request& request) { return answer(request); });
}

QByteArray FakeShelly::statusPath() const
{
    return m_kind == Kind::plug ? QByteArray("/status") : QByteArray("/rpc/Shelly.GetStatus");
}

void FakeShelly::setAnswer(const QByteArray& path, LocalHttpPeer::Response response)
{
    QMutexLocker locker(&m_lock);
    m_answers.insert(path, std::move(response));
}

void FakeShelly::setIdentification(const QByteArray& body)
{
    // setAnswer() takes the lock itself, and QMutex is not recursive, so it must not be held here.
    setAnswer("/shelly", LocalHttpPeer::Response{200, body, {}, 0});
}

void FakeShelly::setPassword(const QString& password)
{
    QMutexLocker locker(&m_lock);
    m_password = password;
}

QList<LocalHttpPeer::Request> FakeShelly::requests(const QByteArray& path) const
{
    QList<LocalHttpPeer::Request> matching;
    for (const LocalHttpPeer::Request& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int FakeShelly::acceptedLogins() const
{
    QMutexLocker locker(&m_lock);
    return m_accepted;
}

QStringList FakeShelly::digestComplaints() const
{
    QMutexLocker locker(&m_lock);
    return m_complaints;
}

LocalHttpPeer::Response FakeShelly::answer(const LocalHttpPeer::Request& request)
{
    // Held for the whole answer. loginAccepted() changes the counter and the complaints under this
    // lock and must not lock again, which would deadlock.
    QMutexLocker locker(&m_lock);
    const auto found = m_answers.constFind(request.path);
    // An unknown path gets its 404 before any login check, so it never triggers a challenge.
    if (found == m_answers.constEnd())
        return LocalHttpPeer::Response{404, "Not Found", {}, 0};
    // Like real devices, only the status needs the login; "/shelly" is open.
    if (m_login != Login::none && request.path == statusPath() &&
        !loginAccepted(request.headers.value("authorization"), request.target))
        return challenge();
    return *found;
}

// Realm and nonce stay the same for the life of the object, so credentials made for an earlier
// challenge still match.
LocalHttpPeer::Response FakeShelly::challenge() const
{
    QByteArray value;
    switch (m_login) {
    case Login::basic:
        value = "Basic realm=\"" + m_realm.toUtf8() + "\"";
        break;
    // Names no algorithm, which stands for MD5 in Digest, and adds an opaque value that the client
    // has to send back.
    case Login::digestMD5:
        value = "Digest qop=\"auth\", realm=\"" + m_realm.toUtf8() + "\", nonce=\"" + m_nonce.toUtf8() +
                "\", opaque=\"o-1\"";
        break;
    case Login::digestSHA256:
        value = "Digest qop=\"auth\", realm=\"" + m_realm.toUtf8() + "\", nonce=\"" + m_nonce.toUtf8() +
                "\", algorithm=SHA-256";
        break;
    case Login::none:
        break;
    }
    return LocalHttpPeer::Response{401, "401 Unauthorized", {{"WWW-Authenticate", value}}, 0};
}

bool FakeShelly::loginAccepted(const QByteArray& authorization, const QByteArray& target)
{
    // A client's first request usually has no credentials. It is refused without a complaint, so
    // the challenge can follow.
    if (authorization.isEmpty())
        return false;
    if (m_login == Login::basic) {
        const bool ok = authorization == "Basic " + ("admin:" + m_password).toUtf8().toBase64();
        m_accepted += ok ? 1 : 0;
        return ok;
    }

    const QString header = QString::fromUtf8(authorization);
    const QMap<QString, QString> given = digestParameters(header);
    const bool sha = m_login == Login::digestSHA256;
    // toHex() gives lower-case digits and the response is compared as text, so upper-case hex from
    // a client would not match.
    const auto H = [sha](const QString& text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), sha ? QCryptographicHash::Sha256
                                                                               : QCryptographicHash::Md5)
                                       .toHex());
    };
    QStringList complaints;
    // A missing parameter reads as an empty string, so an absent nc is noted as: nc is "".
    const auto expect = [&](const QString& name, const QString& value) {
        if (given.value(name) != value)
            complaints.append(name + QStringLiteral(" is \"") + given.value(name) + QStringLiteral("\""));
    };
    if (!header.startsWith(QLatin1String("Digest ")))
        complaints.append(QStringLiteral("not Digest"));
    expect(QStringLiteral("username"), QStringLiteral("admin"));
    expect(QStringLiteral("realm"), m_realm);
    expect(QStringLiteral("nonce"), m_nonce);
    expect(QStringLiteral("uri"), QString::fromUtf8(target));
    expect(QStringLiteral("qop"), QStringLiteral("auth"));
    // The count is fixed, so a client that goes on to 00000002 with the same nonce is noted and
    // refused.
    expect(QStringLiteral("nc"), QStringLiteral("00000001"));
    expect(QStringLiteral("algorithm"), sha ? QStringLiteral("SHA-256") : QStringLiteral("MD5"));
    if (!sha)
        expect(QStringLiteral("opaque"), QStringLiteral("o-1"));
    // The client chooses this value, so only its presence can be checked.
    if (given.value(QStringLiteral("cnonce")).isEmpty())
        complaints.append(QStringLiteral("no cnonce"));
    // Complaints add up over all requests. A malformed answer stops here, while a wrong password
    // gets as far as the hash and is refused without a complaint.
    m_complaints += complaints;
    if (!complaints.isEmpty())
        return false;

    // RFC 7616 section 3.4.1 with qop=auth.
    const QString ha1 = H(QStringLiteral("admin:") + m_realm + QLatin1Char(':') + m_password);
    // The method is fixed as GET, so a response hashed for another method does not match.
    const QString ha2 = H(QStringLiteral("GET:") + given.value(QStringLiteral("uri")));
    // The literal auth can stand here because qop was checked above.
    const QString expected = H(ha1 + QLatin1Char(':') + m_nonce + QLatin1Char(':') + given.value("nc") +
                               QLatin1Char(':') + given.value("cnonce") + QStringLiteral(":auth:") + ha2);
    const bool ok = given.value(QStringLiteral("response")) == expected;
    m_accepted += ok ? 1 : 0;
    return ok;
}
