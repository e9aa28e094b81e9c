// The plants file of PV economics, which a restored backup can hand us:
// decoding and the checks the store runs; an accepted file reads back equal
// from the compact form it is written in, and its figures compute.
#include "FuzzSupport.h"
#include "economics/PVInvestment.h"
#include "economics/PVLifetimeMath.h"
#include "economics/PVScenarioExport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const QList<PVInvestment> plants = PVInvestment::decodeList(bytes);
        for (const PVInvestment& plant : plants)
            plant.validate();
        const QList<PVInvestment> back = Fuzz::readsBack(
            [&] { return PVInvestment::decodeList(PVInvestment::encodeList(plants)); }, "an accepted file reads back");
        Fuzz::require(back == plants, "an accepted plants file reads back unchanged");
        for (const PVInvestment& plant : plants) {
            Fuzz::readsBack([&] { return PVLifetimeMath::calculate(plant); }, "a valid plant has lifetime figures");
            const QList<PVScenario> scenarios = plant.scenarios.value_or(QList<PVScenario>{});
            for (const char* format : {"JSON", "HTML", "CSV"})
                Fuzz::readsBack([&] { return PVScenarioExport::data(scenarios, QString::fromLatin1(format)); },
                                "the scenarios of a valid plant export");
        }
    });
    return 0;
}
