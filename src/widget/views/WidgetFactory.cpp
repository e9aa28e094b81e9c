/*
 * Turns a kind's identifier into a newly made view that belongs to the given parent, after
 * checking the identifier against the catalogue.
 */
#include "WidgetFactory.h"

#include "EnergyWidgetView.h"
#include "MeterBufferWidgetView.h"
#include "PVHistoryWidgetView.h"
#include "SolarChargingWidgetView.h"
#include "SourcePowerWidgetView.h"

namespace WidgetFactory {

WidgetView* make(const QString& kind, WidgetFamily family, QWidget* parent)
{
    if (!WidgetCatalogue::find(kind))
        return nullptr;
    if (kind == QLatin1String("EnlumoEnergy"))
        return new EnergyWidgetView(family, parent);
    if (kind == QLatin1String("EnlumoPVHistory"))
        return new PVHistoryWidgetView(family, parent);
    if (kind == QLatin1String("EnlumoSolarCharging"))
        return new SolarChargingWidgetView(family, parent);
    if (kind == QLatin1String("EnlumoMeterBuffer"))
        return new MeterBufferWidgetView(family, parent);
    // Taken by every catalogued kind without a branch above, so a kind added to the catalogue gets
    // this view until it has its own branch.
    return new SourcePowerWidgetView(family, parent);
}

} // namespace WidgetFactory
