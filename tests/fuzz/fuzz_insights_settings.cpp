// The insights settings file as it is read from the data folder or a backup:
// decoding, the checks before use, and that checked settings are written in
// a form that reads back unchanged.
#include "FuzzSupport.h"
#include "insights/InsightsConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const InsightsConfig config = InsightsConfig::decode(Fuzz::bytes(data, size)).validated();
        const QByteArray written = config.encoded();
        const InsightsConfig back =
            Fuzz::readsBack([&] { return InsightsConfig::decode(written).validated(); },
                            "checked settings read back and pass again");
        Fuzz::require(back.toJson() == config.toJson() && back.profiles == config.profiles &&
                          back.plans == config.plans && back.dashboard == config.dashboard &&
                          back.studioCommissioned == config.studioCommissioned,
                      "checked settings read back unchanged");
    });
    return 0;
}
