// The hub's answers to the pairing: the authorisation code and the access
// token are taken only as texts at the top of an object, a token never empty.
#include "FuzzSupport.h"
#include "sources/dirigera/HubPairing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const std::optional<QString> code = HubPairing::code(answer);
        if (code) {
            // Whatever the hub handed out goes back intact in the form.
            const QByteArray body = HubPairing::formBody(HubPairing::tokenForm(*code, QStringLiteral("v")));
            Fuzz::require(body.startsWith("code=") && body.count('&') == 3, "the form has its four fields");
        }
    });
    Fuzz::refusalAllowed([&] {
        const std::optional<QString> token = HubPairing::accessToken(answer);
        Fuzz::require(!token || !token->isEmpty(), "a token is never empty");
    });
    return 0;
}
