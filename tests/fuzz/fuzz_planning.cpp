// The planning files, which a restored backup can hand us: "planning.json"
// decoded and checked as the store and a restore take it, the monthly
// reports and the cached solar estimate; what is accepted reads back equal
// from the form we write it in.
#include "FuzzSupport.h"
#include "core/Dates.h"
#include "planning/MonthlySummary.h"
#include "planning/PlanningConfig.h"
#include "planning/SolarForecast.h"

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

void checkReports(const QByteArray& bytes)
{
    const QList<MonthlySummary> reports = MonthlySummary::decodeList(bytes);
    const QList<MonthlySummary> back = Fuzz::readsBack(
        [&] { return MonthlySummary::decodeList(MonthlySummary::encodeList(reports)); }, "reports read back");
    bool exact = true;
    for (const MonthlySummary& report : reports)
        exact = exact && ordinary(report.created);
    Fuzz::require(!exact || back == reports, "reports read back unchanged");
}

void checkForecast(const QByteArray& bytes)
{
    const SolarForecast forecast = SolarForecast::decode(bytes);
    const SolarForecast back =
        Fuzz::readsBack([&] { return SolarForecast::decode(forecast.encoded()); }, "an estimate reads back");
    Fuzz::require(!ordinary(forecast.fetched) || back == forecast, "an estimate reads back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] { checkConfig(bytes); });
    Fuzz::refusalAllowed([&] { checkReports(bytes); });
    Fuzz::refusalAllowed([&] { checkForecast(bytes); });
    return 0;
}
