#pragma once

#include <QString>
#include <cstdint>

// What a pairing code (a manual code or an "MT:" payload) says; the code
// itself is kept so that the backend can hand it on, and never logged.
struct MatterSetupPayload
{
    QString code;
    std::uint32_t passcode = 0;
    std::uint16_t discriminator = 0;
    bool shortDiscriminator = false; // a manual code carries only the top four bits
};
