#include "PVEconomicsRun.h"

#include "PVEconomics.h"
#include "core/Dates.h"

namespace PVEconomicsRun {

PVEconomicsOutput compute(const PVEconomicsInputs& inputs)
{
    PVEconomicsOutput output;
    // The periods do not depend on the plants' switches and are handed back
    // even when no plant gets a result.
    output.periods = PVFerraris::periods(inputs.starts, inputs.readings, inputs.rows, inputs.plants,
                                         Dates::day(inputs.reportingEnd));
    const QList<SupplyIndex> indexes = SupplyConfig::validateIndexes(inputs.indexes, inputs.today);

    for (const PVInvestment& plant : inputs.plants) {
        PVResult result;
        if (plant.historicalEnergyComparison.value_or(true)) {
            if (!inputs.annual)
                continue;
            const AnnualCOCITER resolved = inputs.annual->resolving(indexes, inputs.today);
            result = PVEconomics::calculate(plant, inputs.rows, resolved, inputs.personal, indexes,
                                            inputs.reportingEnd);
        } else {
            result = PVEconomics::calculate(plant, inputs.rows, inputs.config, indexes, inputs.reportingEnd);
        }
        if (plant.ferrarisCorrection.value_or(true))
            result = PVFerraris::adjusting(result, plant, output.periods);
        output.results.insert(plant.id, result);
    }
    return output;
}

} // namespace PVEconomicsRun
