#include "WidgetFactory.h"

#include "ChartPendingView.h"
#include "EnergyWidgetView.h"

namespace WidgetFactory {

WidgetView* make(const QString& kind, WidgetFamily family, QWidget* parent)
{
    if (!WidgetCatalogue::find(kind))
        return nullptr;
    if (kind == QLatin1String("EnlumoEnergy"))
        return new EnergyWidgetView(family, parent);
    return new ChartPendingView(kind, family, parent);
}

} // namespace WidgetFactory
