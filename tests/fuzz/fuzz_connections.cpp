// The connections file: decoding, validation, and that whatever passes
// validation is written in a form that reads back the same.
#include "FuzzSupport.h"
#include "feeds/ConnectionSettings.h"

// Takes one input through decoding, validation and a second decoding of its JSON form; a refusal
// in the first two steps ends the run quietly, while one in the last aborts, because by then the
// settings have passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const ConnectionSettings settings = ConnectionSettings::fromJson(Fuzz::bytes(data, size));
        const ConnectionSettings valid = settings.validated();
        // Validation may refuse the settings, but it may not repair or normalise them.
        Fuzz::require(valid == settings, "validation changes nothing");
        const QMap<QString, QUrl> known = ConnectionSettings::defaults();
        for (auto it = valid.urls.constBegin(); it != valid.urls.constEnd(); ++it) {
            const QUrl address(it.value());
            Fuzz::require(known.contains(it.key()), "only known feed keys pass");
            // The scheme alone is not enough: a QUrl can be https and still carry a user name or a
            // fragment, so each part is tested separately.
            Fuzz::require(address.isValid() && address.scheme() == QLatin1String("https") &&
                              !address.host().isEmpty() && address.userInfo().isEmpty() &&
                              !address.hasFragment(),
                          "an override that passes is an HTTPS address without credentials");
        }

        const ConnectionSettings back =
            Fuzz::readsBack([&] { return ConnectionSettings::fromJson(valid.toJson()); },
                            "validated settings read back from their file");
        Fuzz::require(back == valid, "validated settings read back unchanged");
    });
    return 0;
}
