#pragma once

#include "ShellyCredentials.h"

#include <QString>
#include <optional>

// The "Authorization" answer to a Shelly's login challenge: Basic, or Digest
// with MD5 or SHA-256 and qop=auth. No state: every answer uses nonce count 1.
namespace ShellyAuthentication {

// challenge is the "WWW-Authenticate" value, uri the request path; without a
// client nonce a fresh random UUID is used. Throws MeterError for unusable
// credentials, an unsupported scheme or a malformed Digest challenge.
QString header(const QString& challenge, const ShellyCredentials& credentials, const QString& uri,
               const std::optional<QString>& cnonce = std::nullopt);

// True for a challenge that asks for Basic, which sends the password itself.
bool isBasic(const QString& challenge);

} // namespace ShellyAuthentication
