// The meter file and the billing file (one format), and the start data's list
// of readings: decoding, the checks before use, and that a checked list is
// written in a form that reads back unchanged.
#include "FuzzSupport.h"
#include "meter/MeterFile.h"
#include "meter/MeterMath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    const auto checkedReadsBack = [](const QList<MeterReading>& decoded) {
        const QList<MeterReading> checked = MeterMath::validate(decoded);
        const QByteArray written = MeterFile{1, checked}.encoded();
        const MeterFile back =
            Fuzz::readsBack([&] { return MeterFile::decode(written); }, "a checked meter file reads back");
        Fuzz::require(back.version == 1 && back.readings == checked,
                      "a checked meter file reads back unchanged");
    };
    Fuzz::refusalAllowed([&] {
        const MeterFile file = MeterFile::decode(bytes);
        if (file.version == 1)
            checkedReadsBack(file.readings);
    });
    Fuzz::refusalAllowed([&] { checkedReadsBack(MeterFile::decodeReadings(bytes)); });
    return 0;
}
