// The Tuya devices and statistics files, which may also come from a backup:
// whatever loads has valid, distinct ids and reads back as it was written.
#include "FuzzSupport.h"
#include "sources/tuya/TuyaArchive.h"
#include "sources/tuya/TuyaRules.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file = Fuzz::bytes(data, size);
    // The same bytes go to both decoders in separate refusalAllowed blocks, so being refused as a
    // devices file doesn't keep them from being tried as statistics.
    Fuzz::refusalAllowed([&] {
        const QList<TuyaMeter> meters = TuyaArchive::decode(file);
        QSet<QString> ids;
        for (const TuyaMeter& meter : meters) {
            Fuzz::require(TuyaRules::validID(meter.id), "every id passes the id rule");
            ids.insert(meter.id);
        }
        // The set drops repeats, so three meters of which two share an id would give 2 against 3.
        Fuzz::require(ids.size() == meters.size(), "no id twice");
        const QList<TuyaMeter> again = Fuzz::readsBack(
            [&] { return TuyaArchive::decode(TuyaArchive::encode(meters)); }, "the devices file reads back");
        // This compares the number of meters; their contents aren't compared.
        Fuzz::require(again.size() == meters.size(), "the devices file reads back whole");
    });
    Fuzz::refusalAllowed([&] {
        const QList<TuyaStatistics> records = TuyaArchive::decodeStatistics(file);
        const QList<TuyaStatistics> again = Fuzz::readsBack(
            [&] { return TuyaArchive::decodeStatistics(TuyaArchive::encodeStatistics(records)); },
            "the statistics file reads back");
        // As with the devices, the round trip is judged by the record count.
        Fuzz::require(again.size() == records.size(), "the statistics file reads back whole");
    });
    return 0;
}
