#pragma once

#include "MatterSetupPayload.h"

#include <QString>
#include <optional>

// Reads what a user types or scans to pair a device: an 11- or 21-digit
// manual pairing code (dashes and spaces allowed) with its check digit, or an
// "MT:" onboarding payload. Anything else, a wrong check digit or a passcode
// the standard forbids gives nothing.
namespace MatterSetupCode {

std::optional<MatterSetupPayload> parse(const QString& code);

} // namespace MatterSetupCode
