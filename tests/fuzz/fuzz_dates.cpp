// Day keys, internet date-times and the feeds' time texts.
#include "FuzzSupport.h"
#include "core/Dates.h"
#include "feeds/LiveReading.h"

// Offers the same text to three parsers in turn; one that returns nothing skips its checks. No
// refusalAllowed wraps these calls, so even an AppError would reach libFuzzer as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));

    // Comparing with the original text means a second spelling of the same day must not parse.
    if (const auto day = Dates::parse(text))
        Fuzz::require(day->isValid() && Dates::key(*day) == text, "a parsed day key is its own key");

    // What our files write of an instant they read must read back the same.
    const auto readsBack = [](const QDateTime& instant) {
        // An empty result counts as a failure. Only the instants are compared, so a different time
        // zone or a fraction below a millisecond does not matter.
        const auto again = Dates::parseInternetDateTime(Dates::internetDateTime(instant));
        return again && Fuzz::sameInstant(*again, instant);
    };

    if (const auto instant = Dates::parseInternetDateTime(text)) {
        Fuzz::require(instant->isValid() && instant->timeSpec() == Qt::UTC,
                      "an internet date-time is a UTC instant");
        Fuzz::require(readsBack(*instant), "an internet date-time reads back from our own form");
    }

    if (const auto stamp = LiveReading::timestamp(text)) {
        Fuzz::require(stamp->isValid(), "a feed time text gives a real instant");
        Fuzz::require(readsBack(*stamp), "a feed time reads back from our own form");
        (void)Dates::key(*stamp);
    }
    return 0;
}
