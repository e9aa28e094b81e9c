#pragma once

#include "TapoReadMethod.h"
#include "platform/CancelToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>
#include <utility>

// The digests and the cipher of the KLAP protocol, and the one read a Tapo
// device answers: a method sent over the device's KLAP session, its
// decrypted "result" returned. Nothing here keeps state; the sessions are
// KlapSessions'.
namespace TapoKlap {

// SHA-256, 32 bytes.
QByteArray hash(const QByteArray& bytes);
// SHA-1 of the text's UTF-8 bytes exactly as given: nothing trimmed or folded.
QByteArray sha1(const QString& text);

// AES in CBC mode with PKCS#7 padding; the key's length picks AES-128, -192
// or -256 and the IV has 16 bytes. Throws TapoError "Verschlüsselungsfehler
// (n)." with the library's reason code.
QByteArray crypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv, bool encrypt);

// What the device's answer to handshake1 gives the session.
struct Handshake
{
    QByteArray remoteSeed;
    QByteArray cookie;      // the "Cookie" header's value: "TP_SESSIONID=…"
    QDateTime cookieExpiry; // invalid when the cookie has none
};

// Checks the answer to handshake1 in this order: status 200, exactly 48
// bytes, the device's proof of the auth hash, the first cookie named exactly
// "TP_SESSIONID". Throws TapoError with the first failing check's sentence.
Handshake readHandshake(int status, const QByteArray& body,
                        const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& localSeed,
                        const QByteArray& auth);

// The session's key material from the seeds and the auth hash.
struct Keys
{
    QByteArray key;   // 16 bytes
    QByteArray iv;    // 12 bytes
    QByteArray sig;   // 28 bytes
    quint32 sequence; // the start value, never sent itself
};
Keys derive(const QByteArray& localSeed, const QByteArray& remoteSeed, const QByteArray& auth);

// A sequence number as 4 bytes, most significant first: in every signature,
// and after `iv` in every IV.
QByteArray sequenceBytes(quint32 sequence);

// The plaintext of a request's answer, checked in this order: status 200,
// at least 33 bytes, the signature over the sequence bytes and ciphertext,
// the decryption, and a JSON object whose "error_code" is the integer 0.
// Throws TapoError, or the JSON reader's error for a plaintext that is no JSON.
QByteArray openAnswer(int status, const QByteArray& body, const Keys& keys, quint32 sequence);

// The member "result" of the device's answer to `method`, or an empty object
// when the answer has none. Throws the session's errors, the JSON reader's,
// and "Ungültige Geräteantwort." for an answer that is no object.
QCoro::Task<QJsonObject> request(QString host, QString username, QString password, TapoReadMethod method,
                                 CancelToken cancel = {});

} // namespace TapoKlap
