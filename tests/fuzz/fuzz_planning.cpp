// The planning file, which a restored backup can hand us: decoded and checked
// as the store and a restore take it; what is accepted reads back equal from
// the form we write it in.
#include "FuzzSupport.h"
#include "core/Dates.h"
#include "planning/PlanningConfig.h"

namespace {

// Seconds since 2001 keep the millisecond exactly only for instants of
// ordinary years; far beyond them the double loses it.
bool ordinary(const QDateTime& instant)
{
    return Dates::fitsInternetDateTime(instant);
}

void checkConfig(const QByteArray& bytes)
{
    const PlanningConfig config = PlanningConfig::read(bytes);
    bool exact = true;
    for (const ActivityEdit& activity : config.activities)
        exact = exact && ordinary(activity.start) && ordinary(activity.end);
    const PlanningConfig back = Fuzz::readsBack([&] { return PlanningConfig::read(config.encoded()); },
                                                "an accepted planning file reads back");
    Fuzz::require(!exact || back == config, "an accepted planning file reads back unchanged");

    PlanningConfig migrated = config;
    const bool changed = migrated.applyConfirmedPlantRatings();
    Fuzz::require(changed == !config.confirmedPlantRatings, "the migration runs exactly while unmarked");
    Fuzz::readsBack([&] { return migrated.validated(); }, "the migrated configuration stays valid");
    Fuzz::require(!migrated.applyConfirmedPlantRatings(), "the migration runs once");

    for (const SolarArray& array : config.arrays) {
        SolarArray turned = array;
        turned.setCompassAzimuth(array.compassAzimuth());
        Fuzz::require(turned.compassAzimuth() == array.compassAzimuth() && turned.azimuth >= -180 &&
                          turned.azimuth <= 180,
                      "a compass azimuth reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] { checkConfig(Fuzz::bytes(data, size)); });
    return 0;
}
