#pragma once

#include <QByteArray>
#include <QString>

// The read API's one resource, as a pure function over the bytes of one
// request, and the comparison of secrets it checks the bearer token with.
namespace LocalHTTP {

// A longer request is refused; the listener reads one byte more to notice.
inline constexpr qsizetype maximumRequestSize = 8192;

// The complete response to `request`: 200 with `body` for
// "GET /v1/snapshot" carrying exactly one "Authorization: Bearer <token>",
// otherwise 400, 404 or 401 with the body "{}". An empty token refuses every
// request.
QByteArray response(const QByteArray& request, const QString& token, const QByteArray& body);

// Equal as UTF-8 bytes, in a time that depends neither on where the texts
// differ nor on their lengths: the SHA-256 digests are compared in full.
bool tokenMatches(const QString& a, const QString& b);

} // namespace LocalHTTP
