// The hub's device list: only outlets and electrical sensors with a value
// come out, sorted and one per id, and every meter reads back from our own
// form, in memory and through the devices file alike.
#include "FuzzSupport.h"
#include "sources/dirigera/DirigeraMeter.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1781000000250, Qt::UTC);
    Fuzz::refusalAllowed([&] {
        const QList<DirigeraMeter> meters = DirigeraMeter::decode(Fuzz::bytes(data, size), now);
        QSet<QString> ids;
        for (qsizetype i = 0; i < meters.size(); ++i) {
            const DirigeraMeter& meter = meters[i];
            Fuzz::require(meter.watts || meter.totalKWh, "a meter has power or an energy total");
            Fuzz::require(!meter.watts || *meter.watts >= 0, "power is not negative");
            Fuzz::require(!meter.totalKWh || *meter.totalKWh >= 0, "an energy total is not negative");
            Fuzz::require(!meter.relation || *meter.relation == meter.id, "a relation is the id");
            Fuzz::require(meter.received == now, "a meter is received at the read");
            Fuzz::require(!ids.contains(meter.id), "one meter per id");
            ids.insert(meter.id);
            if (i > 0)
                Fuzz::require(meters[i - 1].watts.has_value() >= meter.watts.has_value(), "power first");
            const DirigeraMeter back = Fuzz::readsBack(
                [&] { return DirigeraMeter::fromJson(meter.toJson()); }, "a meter reads back");
            Fuzz::require(back == meter, "a meter reads back unchanged");
        }
        const QList<DirigeraMeter> file =
            Fuzz::readsBack([&] { return DirigeraMeter::decodeList(DirigeraMeter::encodeList(meters)); },
                            "the devices file reads back");
        Fuzz::require(file == meters, "the devices file reads back unchanged");
    });
    return 0;
}
