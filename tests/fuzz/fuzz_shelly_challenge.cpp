// The login challenge a Shelly (or anything answering on its address) sends:
// our answer must stay one header line whatever the challenge holds.
#include "FuzzSupport.h"
#include "sources/shelly/ShellyAuthentication.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString challenge = QString::fromUtf8(Fuzz::bytes(data, size));
    ShellyCredentials credentials;
    credentials.password = QStringLiteral("geheim");
    Fuzz::refusalAllowed([&] {
        ShellyAuthentication::isBasic(challenge);
        const QString header = ShellyAuthentication::header(
            challenge, credentials, QStringLiteral("/rpc/Shelly.GetStatus"), QStringLiteral("0a4f113b"));
        Fuzz::require(!header.isEmpty(), "an answer is never empty");
        Fuzz::require(!header.contains(QLatin1Char('\r')) && !header.contains(QLatin1Char('\n')),
                      "an answer stays one header line");
    });
    return 0;
}
