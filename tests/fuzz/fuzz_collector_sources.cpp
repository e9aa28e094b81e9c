// The collector's source list: whatever decodes is sent back unchanged when
// the list is saved again.
#include "FuzzSupport.h"
#include "sources/collector/CollectorSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const QList<CollectorSource> sources = CollectorSource::decodeList(Fuzz::bytes(data, size));
        const QList<CollectorSource> back =
            Fuzz::readsBack([&] { return CollectorSource::decodeList(CollectorSource::encodeList(sources)); },
                            "a decoded source list reads back");
        Fuzz::require(back == sources, "a decoded source list reads back unchanged");
    });
    return 0;
}
