// The home-appliance document, and the JSON form a decoded snapshot is kept in.
#include "FuzzSupport.h"
#include "feeds/HomeSnapshot.h"

#include <QSet>

// Decodes one snapshot, checks its ids, names and generation time, then sends it through toJson
// and fromJson and compares the copy with the original. The status and door label are computed for
// each appliance only to run that code on decoded values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const HomeSnapshot snapshot = HomeSnapshot::decode(Fuzz::bytes(data, size));
        QSet<QString> ids;
        for (const HomeAppliance& appliance : snapshot.appliances) {
            Fuzz::require(!ids.contains(appliance.id), "appliance ids are unique");
            ids.insert(appliance.id);
            Fuzz::require(!appliance.name.isEmpty(), "every appliance has a name");
            (void)appliance.status();
            (void)appliance.doorLabel();
        }
        if (snapshot.generated)
            Fuzz::require(snapshot.generated->isValid(), "the generation time is a real instant");

        const HomeSnapshot back = Fuzz::readsBack([&] { return HomeSnapshot::fromJson(snapshot.toJson()); },
                                                  "a snapshot reads back from its JSON form");
        // Presence is compared before the optionals are dereferenced: two absent times pass, one
        // absent time fails at has_value, and sameInstant runs only when both exist.
        Fuzz::require(back.appliances == snapshot.appliances &&
                          back.generated.has_value() == snapshot.generated.has_value() &&
                          (!snapshot.generated || Fuzz::sameInstant(*back.generated, *snapshot.generated)),
                      "a snapshot reads back from its JSON form");
    });
    return 0;
}
