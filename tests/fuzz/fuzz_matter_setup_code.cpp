// The pairing codes a user types or scans: a read payload always carries an
// allowed passcode, and a manual code only the four top discriminator bits.
#include "FuzzSupport.h"
#include "platform/matter/MatterSetupCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(Fuzz::bytes(data, size));
    if (const std::optional<MatterSetupPayload> payload = MatterSetupCode::parse(input)) {
        Fuzz::require(payload->passcode >= 1 && payload->passcode <= 99999998, "the passcode is in range");
        Fuzz::require(payload->discriminator <= 0xFFF, "the discriminator has twelve bits");
        Fuzz::require(!payload->shortDiscriminator || (payload->discriminator & 0xFF) == 0,
                      "a manual code carries only the top bits");
        Fuzz::require(payload->code == input, "the code is kept as given");
    }
    return 0;
}
