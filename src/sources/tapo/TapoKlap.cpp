/*
 * Does the byte work of the KLAP protocol without keeping state between calls. readHandshake
 * checks the plug's first answer and yields its seed and cookie, derive turns both seeds and the
 * auth hash into keys, and openAnswer verifies and decrypts a reply with them; KlapSessions calls
 * them in that order. request works the other way round: it runs a whole read through the shared
 * KlapSessions and unwraps the result.
 */
#include "TapoKlap.h"

#include "KlapSessions.h"
#include "TapoError.h"
#include "core/Json.h"

#include <QCryptographicHash>
#include <QNetworkCookie>
#include <QtEndian>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace TapoKlap {

namespace {

[[noreturn]] void fail(const char* sentence)
{
    throw TapoError(QString::fromUtf8(sentence));
}

void requireOk(int status)
{
    if (status != 200)
        fail("Gerät antwortet nicht mit HTTP 200 (KLAP erforderlich).");
}

[[noreturn]] void cryptFailure()
{
    // Takes the oldest queued OpenSSL error and clears the rest, so they cannot be reported for a
    // later failure. An empty queue gives -1, for instance when a key length is refused before
    // OpenSSL is called.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const int status = code != 0 ? ERR_GET_REASON(code) : -1;
    throw TapoError(QStringLiteral("Verschlüsselungsfehler (%1).").arg(status));
}

const EVP_CIPHER* cipherFor(const QByteArray& key)
{
    // The key length alone picks the AES variant; derive makes 16-byte keys, hence AES-128.
    switch (key.size()) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

struct FreeContext
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const uchar* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const uchar*>(bytes.constData());
}

} // namespace

QByteArray hash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray sha1(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
}

QByteArray crypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv, bool encrypt)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    if (!cipher || iv.size() != 16)
        cryptFailure();
    const std::unique_ptr<EVP_CIPHER_CTX, FreeContext> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, bytesOf(key), bytesOf(iv), encrypt ? 1 : 0) != 1)
        cryptFailure();
    // Padding adds between 1 and 16 bytes, so one extra block is enough. Encrypting 20 bytes moves
    // 16 in the update and 16 in the final step, and the 36-byte buffer is cut to 32.
    QByteArray out(data.size() + 16, '\0');
    auto* cursor = reinterpret_cast<uchar*>(out.data());
    int moved = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), cursor, &moved, bytesOf(data), int(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), cursor + moved, &last) != 1)
        cryptFailure();
    out.truncate(moved + last);
    return out;
}

Handshake readHandshake(int status, const QByteArray& body,
                        const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& localSeed,
                        const QByteArray& auth)
{
    requireOk(status);
    // 16 bytes of remote seed followed by a 32-byte SHA-256 digest.
    if (body.size() != 48)
        fail("Dieses Gerät unterstützt keinen KLAP-Handshake.");
    Handshake handshake;
    handshake.remoteSeed = body.left(16);
    // The plug can only produce this digest with the same auth hash, so a mismatch points to
    // different credentials.
    if (body.mid(16) != hash(localSeed + handshake.remoteSeed + auth))
        fail("Tapo-Anmeldung fehlgeschlagen. E-Mail und Passwort prüfen.");
    // By the standard cookie rules; the name must match exactly.
    for (const auto& [name, value] : headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(value)) {
            if (cookie.name() == "TP_SESSIONID") {
                // Only name and value go back to the plug; attributes such as the path have no
                // place in a Cookie header.
                handshake.cookie = cookie.name() + '=' + cookie.value();
                handshake.cookieExpiry = cookie.expirationDate();
                return handshake;
            }
        }
    }
    fail("KLAP-Sitzungscookie fehlt.");
}

Keys derive(const QByteArray& localSeed, const QByteArray& remoteSeed, const QByteArray& auth)
{
    const QByteArray seed = localSeed + remoteSeed + auth;
    // The labels make three different digests from one seed. This one is used twice: bytes 0 to 11
    // are the IV prefix, and bytes 28 to 31, read as big-endian, are the starting sequence number.
    const QByteArray ivDigest = hash("iv" + seed);
    return Keys{hash("lsk" + seed).left(16), ivDigest.left(12), hash("ldk" + seed).left(28),
                qFromBigEndian<quint32>(ivDigest.constData() + 28)};
}

QByteArray sequenceBytes(quint32 sequence)
{
    QByteArray bytes(4, '\0');
    // Big-endian on every platform: 258 becomes 00 00 01 02.
    qToBigEndian(sequence, bytes.data());
    return bytes;
}

QByteArray openAnswer(int status, const QByteArray& body, const Keys& keys, quint32 sequence)
{
    requireOk(status);
    // The qualified name is needed because the local variable already hides the function in its
    // own initialiser.
    const QByteArray sequenceBytes = TapoKlap::sequenceBytes(sequence);
    // At least one byte must follow the 32-byte signature. It is checked before decryption and
    // includes the sequence number sent, so an answer to another request is refused.
    if (body.size() < 33 || body.left(32) != hash(keys.sig + sequenceBytes + body.mid(32)))
        fail("Ungültige Antwortsignatur.");
    const QByteArray plaintext = crypt(body.mid(32), keys.key, keys.iv + sequenceBytes, false);
    const QJsonDocument document = Json::parse(plaintext);
    const QJsonValue code = document.object().value(QStringLiteral("error_code"));
    // A missing error_code is not a number and so counts as a refusal, just like a nonzero one.
    if (!document.isObject() || !code.isDouble() || code.toDouble() != 0)
        fail("Tapo hat die Leseanfrage abgelehnt.");
    return plaintext;
}

QCoro::Task<QJsonObject> request(QString host, QString username, QString password, TapoReadMethod method,
                                 CancelToken cancel)
{
    const QByteArray plaintext = co_await KlapSessions::shared().request(
        std::move(host), std::move(username), std::move(password), method, std::move(cancel));
    const QJsonDocument answer = Json::parse(plaintext);
    if (!answer.isObject())
        throw TapoError(QStringLiteral("Ungültige Geräteantwort."));
    // A missing result, or one that is no object, comes back as an empty object rather than an
    // error.
    co_return answer.object().value(QStringLiteral("result")).toObject();
}

} // namespace TapoKlap
