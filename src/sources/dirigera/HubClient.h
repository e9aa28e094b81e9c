#pragma once

#include "HubPairing.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The one way to the DIRIGERA hub's local API: HTTPS to a private IPv4
// address on port 8443 under "/v1/". The hub's certificate is accepted by
// its pin alone (the SHA-256 of the leaf), whoever signed it; another
// certificate gets no request byte. Always direct, never through a proxy;
// each call has a network session of its own.
namespace HubClient {

inline constexpr quint16 port = 8443;
inline constexpr qint64 maximumAnswerBytes = 9999999;
inline constexpr int exchangeTimeoutMs = 20000;
inline constexpr int idleTimeoutMs = 10000;
inline constexpr int probeTimeoutMs = 8000;

// The body of a 2xx answer to "/v1/" + path: a GET, or with a form a POST of
// it; with a token, as bearer. Throws MeterError "Lokale IPv4-Adresse
// erforderlich." or "Hub-Zertifikat zuerst prüfen und bestätigen." before
// anything is sent, "DIRIGERA HTTP <status>: …" for any other status
// (redirects included), "DIRIGERA-Antwort zu groß." beyond the cap, and the
// transport's DeviceHttpError (unreachable, time-out, certificate refused).
QCoro::Task<QByteArray> request(QString host, QString pin, QString path,
                                std::optional<HubPairing::Form> form = std::nullopt,
                                std::optional<QString> token = std::nullopt);

// The digest of the certificate the hub at host presents, taken during the
// handshake with no request sent; empty when none came. host must have
// passed the address rule.
QCoro::Task<QString> probe(QString host);

} // namespace HubClient
