/*
 * Reads and writes a plant by looking its id up in the store's list on each call, so a binding
 * survives reordering of the list and, through QPointer, even the end of the store.
 */
#include "PVPlantBinding.h"

#include "economics/PVInvestmentStore.h"

#include <QPointer>

PVPlantBinding PVPlantBinding::inStore(PVInvestmentStore& store, const QString& id)
{
    QPointer<PVInvestmentStore> guarded(&store);
    PVPlantBinding binding;
    binding.get = [guarded, id] {
        if (guarded) {
            for (const PVInvestment& plant : guarded->plants()) {
                if (plant.id == id)
                    return plant;
            }
        }
        // Reached when the store is gone or has no such id: the caller still gets a record
        // carrying that id.
        return PVInvestment(id, QString());
    };
    binding.set = [guarded, id](const PVInvestment& changed) {
        if (!guarded)
            return;
        QList<PVInvestment> plants = guarded->plants();
        for (PVInvestment& plant : plants) {
            if (plant.id == id) {
                plant = changed;
                guarded->setPlants(plants);
                return;
            }
        }
    };
    return binding;
}
