/*
 * Plays a device's encrypted local protocol over plain HTTP: handshake1 trades random seeds,
 * handshake2 checks that the client knows the account and derives the keys, and the request step
 * carries signed, encrypted JSON. A Session, found by its cookie, takes seeds, keys and used
 * sequences from step to step, so the steps must come in that order. answer() holds m_lock for the
 * whole request; the step functions, takeFault() and auth() rely on that and must not lock.
 * Rejected handshakes and requests are noted in complaints(), while a planned fault spoils an
 * answer on purpose.
 */
#include "FakeTapo.h"

#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QtEndian>
#include <openssl/evp.h>

namespace {

// Each name is also the name of a fixture file. "get_device_info" must stay in the list, because
// resetAnswers() writes the device id into its result.
const QStringList fixtureMethods{QStringLiteral("get_device_info"), QStringLiteral("component_nego"),
                                 QStringLiteral("get_energy_usage"), QStringLiteral("get_current_power"),
                                 QStringLiteral("get_emeter_data")};

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray sha1(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
}

// AES-128-CBC with PKCS#7, written apart from the client's; none when the
// bytes do not decrypt.
std::optional<QByteArray> aes(const QByteArray& data, const QByteArray& key, const QByteArray& iv,
                              bool encrypt)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes when encrypting, so the output can outgrow the input: 16 bytes
    // become 32. The extra 32 bytes leave room for that.
    QByteArray out(data.size() + 32, '\0');
    int first = 0;
    int last = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    // The chain stops at the first failing call; when decrypting, EVP_CipherFinal_ex fails on
    // padding that does not fit. The context is freed before the result is looked at, so both
    // outcomes release it.
    const bool ok =
        EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context, cursor, &first, in, int(data.size())) == 1 &&
        EVP_CipherFinal_ex(context, cursor + first, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return std::nullopt;
    // Update and Final each report what they wrote: 20 bytes encrypted give 16 and 16, so 32
    // remain.
    out.truncate(first + last);
    return out;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

LocalHttpPeer::Response plain(int status, QByteArray body = {})
{
    LocalHttpPeer::Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = {{"Content-Type", "application/octet-stream"}};
    return response;
}

// Covers just the two faults that replace a whole answer. Callers test for them first, as any
// other fault would come out as a 500 here.
LocalHttpPeer::Response faulty(FakeTapo::Fault fault)
{
    if (fault == FakeTapo::Fault::redirect) {
        LocalHttpPeer::Response response = plain(302);
        response.headers.append(std::pair<QByteArray, QByteArray>("Location", "/app/elsewhere"));
        return response;
    }
    return plain(500);
}

// "TP_SESSIONID=…" from the request's Cookie header.
QByteArray cookieValue(const LocalHttpPeer::Request& request)
{
    // The name must match in case and stand first, and everything after "=" is taken as the value.
    // A client that sends back ";TIMEOUT=86400" as well is therefore not recognised. Without the
    // cookie the result is empty, which is no session's key.
    const QByteArray header = request.headers.value("cookie");
    const QByteArray prefix = "TP_SESSIONID=";
    return header.startsWith(prefix) ? header.mid(prefix.size()) : QByteArray();
}

} // namespace

FakeTapo::FakeTapo(const QHostAddress& address, QString deviceId)
    : m_address(address), m_deviceId(std::move(deviceId))
{
    // The results are loaded before the peer exists, so the first request already finds them.
    resetAnswers();

    LocalHttpPeer::Options options;
    options.tls = false;
    options.address = address;
    options.port = 80;
    m_peer = std::make_unique<LocalHttpPeer>(options);
    m_peer->setHandler([this](const LocalHttpPeer::Request& request) { return answer(request); });
}

FakeTapo::~FakeTapo()
{
    // The peer goes before the other members are destroyed, since its handler uses them.
    m_peer.reset();
}

// Restores the fixture results and drops faults, delay and cookie age. Account, sessions, records
// and results set for methods outside fixtureMethods stay.
void FakeTapo::resetAnswers()
{
    QMutexLocker locker(&m_lock);
    for (const QString& method : fixtureMethods) {
        const QByteArray bytes =
            TestSupport::fixture(QStringLiteral("support/fixtures/tapo/") + method + QStringLiteral(".json"));
        m_results.insert(method, QJsonDocument::fromJson(bytes).object());
    }
    (*m_results[QStringLiteral("get_device_info")])[QStringLiteral("device_id")] = m_deviceId;
    m_faults.clear();
    m_delayMs = 0;
    m_maxAge.reset();
}

// The account is hashed when a handshake needs it, so a change counts from the next handshake step
// on. Sessions already confirmed keep their keys.
void FakeTapo::setAccount(const QString& username, const QString& password)
{
    QMutexLocker locker(&m_lock);
    m_username = username;
    m_password = password;
}

// With no result the method answers like an unknown one: an error code and no "result".
void FakeTapo::setResult(const QString& method, std::optional<QJsonObject> result)
{
    QMutexLocker locker(&m_lock);
    m_results.insert(method, std::move(result));
}

QJsonObject FakeTapo::result(const QString& method) const
{
    QMutexLocker locker(&m_lock);
    return m_results.value(method).value_or(QJsonObject());
}

// An undefined value removes the key, while a null value is stored as JSON null. result() and
// setResult() each take the lock, so it must not be held here.
void FakeTapo::setInfo(const QString& key, const QJsonValue& value)
{
    QJsonObject info = result(QStringLiteral("get_device_info"));
    if (value.isUndefined())
        info.remove(key);
    else
        info.insert(key, value);
    setResult(QStringLiteral("get_device_info"), info);
}

void FakeTapo::setEnergyVersion(std::optional<int> version)
{
    QJsonObject components = result(QStringLiteral("component_nego"));
    // The old entry is left out and a new one appended, so the component is never listed twice.
    // Without a version it is missing from the list altogether.
    QJsonArray list;
    for (const QJsonValue& element : components.value(QStringLiteral("component_list")).toArray()) {
        if (element.toObject().value(QStringLiteral("id")) != QStringLiteral("energy_monitoring"))
            list.append(element);
    }
    if (version)
        list.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("energy_monitoring")},
                                {QStringLiteral("ver_code"), *version}});
    components.insert(QStringLiteral("component_list"), list);
    setResult(QStringLiteral("component_nego"), components);
}

// A positive `times` counts down, a negative one lasts until replaced or reset, and 0 means no
// fault. A step holds one fault at a time, so a second call replaces the first.
void FakeTapo::setFault(Step step, Fault fault, int times)
{
    QMutexLocker locker(&m_lock);
    m_faults.insert(step, {fault, times});
}

void FakeTapo::setCookieMaxAge(std::optional<qint64> seconds)
{
    QMutexLocker locker(&m_lock);
    m_maxAge = seconds;
}

void FakeTapo::setAnswerDelay(int ms)
{
    QMutexLocker locker(&m_lock);
    m_delayMs = ms;
}

int FakeTapo::handshakes() const
{
    QMutexLocker locker(&m_lock);
    return m_handshakes;
}

QList<FakeTapo::Request> FakeTapo::requests() const
{
    QMutexLocker locker(&m_lock);
    return m_requests;
}

QStringList FakeTapo::methods() const
{
    QStringList names;
    for (const Request& request : requests())
        names.append(request.method);
    return names;
}

QStringList FakeTapo::complaints() const
{
    QMutexLocker locker(&m_lock);
    return m_complaints;
}

// Sessions and their used sequences stay, so a client can go on with its session after the records
// are cleared.
void FakeTapo::clearRecords()
{
    {
        QMutexLocker locker(&m_lock);
        m_handshakes = 0;
        m_requests.clear();
        m_complaints.clear();
    }
    m_peer->clearRequests();
}

FakeTapo::Fault FakeTapo::takeFault(Step step)
{
    // With `times` at 2, two requests meet the fault and the third finds 0 and is answered
    // normally. A negative count is not decremented and so does not run out.
    auto found = m_faults.find(step);
    if (found == m_faults.end() || found->second == 0)
        return Fault::none;
    const Fault fault = found->first;
    if (found->second > 0)
        --found->second;
    return fault;
}

QByteArray FakeTapo::auth() const
{
    // Both SHA-1 digests go in as raw bytes, 20 each, not as hex text.
    return sha256(sha1(m_username) + sha1(m_password));
}

LocalHttpPeer::Response FakeTapo::answer(const LocalHttpPeer::Request& request)
{
    QMutexLocker locker(&m_lock);
    // This test comes before takeFault(), so a request with another method does not use up a
    // planned fault. A malformed POST to one of the three steps does.
    if (request.method != "POST")
        return plain(405);
    if (request.path == "/app/handshake1")
        return handshake1(request, takeFault(Step::handshake1));
    if (request.path == "/app/handshake2")
        return handshake2(request, takeFault(Step::handshake2));
    if (request.path == "/app/request") {
        LocalHttpPeer::Response response = deviceRequest(request, takeFault(Step::request));
        response.delayMs = m_delayMs;
        return response;
    }
    return plain(404);
}

LocalHttpPeer::Response FakeTapo::handshake1(const LocalHttpPeer::Request& request, Fault fault)
{
    if (fault == Fault::redirect || fault == Fault::serverError)
        return faulty(fault);
    // The body is the client's seed and nothing else.
    if (request.body.size() != 16) {
        m_complaints.append(QStringLiteral("handshake1 with %1 bytes").arg(request.body.size()));
        return plain(400);
    }
    Session session;
    session.localSeed = request.body;
    session.remoteSeed = QByteArray(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(session.remoteSeed.data()), 4);
    // The wrong proof is a proper one for the password "x", so it has the right length and only
    // fails the client's comparison. The session itself stays usable with the real account.
    const QByteArray proofAuth =
        fault == Fault::wrongProof ? sha256(sha1(m_username) + sha1(QStringLiteral("x"))) : auth();
    // 16 seed bytes and a 32 byte proof make 48; the short answer has 47 and the long one 49.
    QByteArray body = session.remoteSeed + sha256(session.localSeed + session.remoteSeed + proofAuth);
    if (fault == Fault::shortAnswer)
        body.chop(1);
    if (fault == Fault::longAnswer)
        body.append('\0');

    QByteArray value(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(value.data()), 4);
    value = value.toHex().toUpper();
    // The session is stored even if the cookie is withheld or the proof spoiled, and the handshake
    // counts too, so handshakes() tells first steps answered, not sessions confirmed.
    m_sessions.insert(value, session);
    ++m_handshakes;

    LocalHttpPeer::Response response = plain(200, body);
    // The ages are only announced to the client. Sessions are not expired here, so renewing one in
    // time is left to the client.
    if (fault != Fault::noCookie) {
        QByteArray cookie =
            (fault == Fault::lowerCaseCookie ? "tp_sessionid=" : "TP_SESSIONID=") + value + ";TIMEOUT=86400";
        if (m_maxAge)
            cookie += ";Max-Age=" + QByteArray::number(*m_maxAge);
        response.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", cookie));
    }
    return response;
}

LocalHttpPeer::Response FakeTapo::handshake2(const LocalHttpPeer::Request& request, Fault fault)
{
    if (fault == Fault::redirect || fault == Fault::serverError)
        return faulty(fault);
    auto found = m_sessions.find(cookieValue(request));
    if (found == m_sessions.end()) {
        m_complaints.append(QStringLiteral("handshake2 without a known cookie"));
        return plain(403);
    }
    Session& session = *found;
    // The seeds stand in the opposite order to the proof of handshake1, so a client cannot pass by
    // sending that proof back.
    if (request.body != sha256(session.remoteSeed + session.localSeed + auth())) {
        m_complaints.append(QStringLiteral("handshake2 with a wrong answer"));
        return plain(403);
    }
    // One seed with three prefixes gives three independent digests. The key takes 16 bytes for
    // AES-128, the signature prefix 28, and the IV digest is split: its first 12 bytes start each
    // IV, its last 4 are the starting sequence. That one is marked as used at once.
    const QByteArray seed = session.localSeed + session.remoteSeed + auth();
    const QByteArray ivDigest = sha256("iv" + seed);
    session.key = sha256("lsk" + seed).left(16);
    session.iv = ivDigest.left(12);
    session.sig = sha256("ldk" + seed).left(28);
    session.used.insert(qFromBigEndian<quint32>(ivDigest.constData() + 28));
    session.confirmed = true;
    return plain(200);
}

LocalHttpPeer::Response FakeTapo::deviceRequest(const LocalHttpPeer::Request& request, Fault fault)
{
    if (fault == Fault::redirect || fault == Fault::serverError)
        return faulty(fault);
    const QByteArray cookie = cookieValue(request);
    auto found = m_sessions.find(cookie);
    if (found == m_sessions.end() || !found->confirmed) {
        m_complaints.append(QStringLiteral("request without a confirmed session"));
        return plain(403);
    }
    Session& session = *found;
    // Without a "?" indexOf() gives -1 and the whole target is read as the query, which then has
    // no "seq" and is refused below.
    const QString query = QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1));
    bool readable = false;
    // The sequence is a signed decimal whose bits are kept: "-2" becomes 4294967294 and FF FF FF
    // FE on the wire. A number above 2147483647 is not readable.
    const qint32 written = QUrlQuery(query).queryItemValue(QStringLiteral("seq")).toInt(&readable);
    const quint32 sequence = quint32(written);
    if (!readable) {
        m_complaints.append(QStringLiteral("request without a readable sequence: %1").arg(query));
        return plain(400);
    }
    // The start value itself is never sent.
    if (session.used.contains(sequence))
        m_complaints.append(QStringLiteral("sequence %1 used again").arg(sequence));
    // A repeated sequence is complained about but still answered, so a test has to look at
    // complaints() to notice it.
    session.used.insert(sequence);

    const QByteArray sequenceBytes = bigEndian(sequence);
    const QByteArray ciphertext = request.body.mid(32);
    // A signature of 32 bytes and at least one cipher block of 16 make 48. The signature covers
    // the sequence as well, so changing "seq" in the target alone breaks it.
    if (request.body.size() < 48 ||
        request.body.left(32) != sha256(session.sig + sequenceBytes + ciphertext)) {
        m_complaints.append(QStringLiteral("request with a bad signature"));
        return plain(400);
    }
    // 12 session bytes and 4 sequence bytes fill the 16 byte IV, which thus changes with each
    // sequence.
    const QByteArray iv = session.iv + sequenceBytes;
    const std::optional<QByteArray> plaintext = aes(ciphertext, session.key, iv, false);
    const QJsonObject body = plaintext ? QJsonDocument::fromJson(*plaintext).object() : QJsonObject();
    const QString method = body.value(QStringLiteral("method")).toString();
    // Bytes that fail to decrypt or parse leave an empty object and end here too. Exactly the two
    // members are accepted, so a request with parameters is refused.
    if (method.isEmpty() || !body.value(QStringLiteral("requestTimeMils")).isDouble() || body.size() != 2) {
        m_complaints.append(QStringLiteral("request that does not decrypt to a method"));
        return plain(400);
    }
    // Only requests that passed the checks above are recorded, including those a fault then
    // spoils.
    m_requests.append(Request{method, sequence, request.target, request.headers.value("cookie")});

    // This code stays when no fault applies and the method has no result.
    QJsonObject reply{{QStringLiteral("error_code"), -1011}};
    if (fault == Fault::refused) {
        reply.insert(QStringLiteral("error_code"), -1);
    } else if (fault == Fault::textErrorCode) {
        reply.insert(QStringLiteral("error_code"), QStringLiteral("0"));
    } else if (fault == Fault::withoutResult) {
        reply.insert(QStringLiteral("error_code"), 0);
    } else if (const std::optional<QJsonObject> result = m_results.value(method)) {
        reply.insert(QStringLiteral("error_code"), 0);
        reply.insert(QStringLiteral("result"), *result);
    }
    // The reply uses the request's key, IV and sequence, so the client can open it with what it
    // sent.
    const QByteArray encrypted =
        *aes(QJsonDocument(reply).toJson(QJsonDocument::Compact), session.key, iv, true);
    QByteArray signature = sha256(session.sig + sequenceBytes + encrypted);
    // Hashing once more keeps the length at 32 bytes, so only the comparison can tell.
    if (fault == Fault::badSignature)
        signature = sha256(signature);
    if (fault == Fault::shortAnswer)
        return plain(200, signature);
    return plain(200, signature + encrypted);
}
