// What we read back of our own DIRIGERA files, which anyone may have edited:
// the devices file and the lines of a day history. A record that decodes
// writes and reads back unchanged.
#include "FuzzSupport.h"
#include "core/HistoryLines.h"
#include "sources/dirigera/DirigeraMeter.h"

namespace {

void readsBack(const QList<DirigeraMeter>& meters)
{
    for (const DirigeraMeter& meter : meters) {
        const DirigeraMeter back =
            Fuzz::readsBack([&] { return DirigeraMeter::fromJson(meter.toJson()); }, "a record reads back");
        Fuzz::require(back == meter, "a record reads back unchanged");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = Fuzz::bytes(data + 1, size - 1);
    Fuzz::refusalAllowed([&] {
        readsBack(data[0] % 2 == 0 ? DirigeraMeter::decodeList(bytes)
                                   : HistoryLines::decode<DirigeraMeter>(bytes));
    });
    return 0;
}
