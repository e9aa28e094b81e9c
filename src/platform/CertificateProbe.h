#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

// Looks at the certificate a TLS server presents without talking to it: the
// leaf is taken during the handshake and the connection dropped before any
// byte of the application's protocol is sent. Always direct, past any proxy,
// so the digest is the one a direct request meets.
namespace CertificateProbe {

// Lowercase hex SHA-256 of the leaf certificate's DER form; empty when no
// certificate came (nothing listening, refused, time-out). Never throws.
QCoro::Task<QByteArray> leafSha256(QString host, quint16 port, std::chrono::milliseconds timeout);

} // namespace CertificateProbe
