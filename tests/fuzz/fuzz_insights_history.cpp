// One file of the device history scan, as any device folder may hold it: the
// first byte picks the folder and the kind of file, the rest are its bytes.
// Whatever is accepted registers every sampled device and keeps the gap
// limits of the record table.
#include "FuzzSupport.h"
#include "insights/DeviceHistoryScan.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QList<DeviceHistoryFolder>& folders = DeviceHistorySources::folders();
    const DeviceHistoryFolder& folder = folders[data[0] % folders.size()];
    static const char* const kinds[] = {"devices.json", "latest.json", "history-2026-03-01.jsonl"};
    const QString fileName = QString::fromLatin1(kinds[(data[0] / folders.size()) % 3]);
    const QByteArray bytes = Fuzz::bytes(data + 1, size - 1);
    Fuzz::refusalAllowed([&] {
        const HistoryFileResult result = DeviceHistoryScan::decode(folder, fileName, bytes);
        for (const DeviceSample& sample : result.samples()) {
            Fuzz::require(result.names().contains(sample.device), "a sampled device is registered");
            Fuzz::require(sample.maxGap == 180 || sample.maxGap == 660, "the gap limit is one of the table's");
            Fuzz::require(sample.date.isValid(), "a sample has its instant");
        }
    });
    return 0;
}
