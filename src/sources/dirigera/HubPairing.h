#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// What the hub's pairing is made of: an authorisation code confirmed by the
// hub's action button, exchanged for an access token with a proof key
// (PKCE, method S256). Pure functions; the store holds the state.
namespace HubPairing {

// The audience the hub's local API requires of the authorize request.
inline const QString audience = QStringLiteral("homesmart.local");
// The name under which the hub lists this application.
inline const QString clientName = QStringLiteral("Enlumo");
inline constexpr qsizetype verifierBytes = 64;

// A form body's fields in the order they are sent.
using Form = QList<std::pair<QString, QString>>;

// The random bytes in Base64url without padding (86 characters for 64 bytes).
QString verifier(const QByteArray& random);
// Base64url without padding of the SHA-256 of the verifier's UTF-8 (43 characters).
QString challenge(const QString& verifier);

// "oauth/authorize?audience=…&response_type=code&code_challenge_method=S256&code_challenge=…".
QString authorizePath(const QString& challenge);
// "code", "name", "grant_type" and "code_verifier".
Form tokenForm(const QString& code, const QString& verifier);
// name=value pairs joined by "&", both percent-encoded ("&", "=" and "+"
// included), as UTF-8.
QByteArray formBody(const Form& form);

// The authorize answer's "code"; none when the JSON carries no string
// "code" at the top of an object. Throws JsonError for an answer that is no JSON.
std::optional<QString> code(const QByteArray& answer);
// The token answer's "access_token"; none unless it is a non-empty string at
// the top of an object. Throws JsonError for an answer that is no JSON.
std::optional<QString> accessToken(const QByteArray& answer);

} // namespace HubPairing
