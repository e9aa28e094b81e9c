// The tariff-index feed as a download or as the review copy a restore hands
// over: decoded and checked as the store and the restore check take it; a
// feed that passes reads back equal from the form we write it in.
#include "FuzzSupport.h"
#include "supply/CociterFeed.h"

namespace {

void checkFeed(const QByteArray& bytes)
{
    const CociterFeed feed = CociterFeed::decode(bytes);
    const CociterFeed& checked = feed.validated(QStringLiteral("2027-01-01"));
    Fuzz::require(&checked == &feed, "the check returns the feed itself");
    const CociterFeed back =
        Fuzz::readsBack([&] { return CociterFeed::decode(feed.encoded()); }, "a checked feed reads back");
    Fuzz::require(back == feed, "a checked feed reads back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] { checkFeed(Fuzz::bytes(data, size)); });
    return 0;
}
