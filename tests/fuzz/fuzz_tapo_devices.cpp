// A Tapo devices file, as the archive, a restore or an insight reads it:
// what is accepted holds distinct ids at local addresses and reads back from
// the bytes the archive writes.
#include "FuzzSupport.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoMeterRules.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const QList<TapoMeter> meters = TapoArchive::decode(Fuzz::bytes(data, size));
        QSet<QString> ids;
        for (const TapoMeter& meter : meters) {
            Fuzz::require(TapoMeterRules::isLocalIPv4(meter.host), "every host is local");
            ids.insert(meter.id);
        }
        Fuzz::require(ids.size() == meters.size(), "ids are distinct");
        const QList<TapoMeter> back = Fuzz::readsBack(
            [&] { return TapoArchive::decode(TapoArchive::encode(meters)); }, "a devices file reads back");
        Fuzz::require(back.size() == meters.size(), "a devices file reads back whole");
        for (qsizetype i = 0; i < meters.size(); ++i)
            Fuzz::require(back[i].id == meters[i].id && back[i].host == meters[i].host &&
                              Fuzz::sameInstant(back[i].received, meters[i].received),
                          "a meter reads back unchanged");
    });
    return 0;
}
