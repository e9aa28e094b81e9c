// Feed answers of all five feeds: every input is decoded as each of them.
#include "FuzzSupport.h"
#include "feeds/Parser.h"

#include <cmath>

// Decodes the same bytes once for each source, each time in its own refusalAllowed call, and
// checks the reading that comes out: a count and energies that are not negative, valid day keys,
// and days or a counter as that source calls for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    for (Source source : Source::allCases()) {
        Fuzz::refusalAllowed([&] {
            const Reading reading = Parser::decode(body, source);
            Fuzz::require(reading.invalidCount >= 0, "invalidCount is a count");
            for (const auto& [day, energy] : reading.daily) {
                Fuzz::require(day.isValid() && day.year() >= 1, "every daily key is a calendar day");
                // Infinity passes here; only NaN and values below zero are ruled out.
                Fuzz::require(!std::isnan(energy) && energy >= 0, "daily energy is never negative");
            }
            if (source == Source::house || source == Source::studio)
                Fuzz::require(!reading.daily.empty(), "a day-map feed has at least one day");
            if (source == Source::tesla)
                Fuzz::require(reading.daily.empty() && reading.lifetime,
                              "the snapshot carries a counter, no days");
        });
    }
    return 0;
}
