#pragma once

#include "WidgetView.h"

// The household's glance: current PV power while the snapshot is fresh at
// the entry's date, today's yield, the day, the buffer to the official
// reading and, in the medium size, the last reading's day.
class EnergyWidgetView : public WidgetView
{
    Q_OBJECT

public:
    EnergyWidgetView(WidgetFamily family, QWidget* parent);

protected:
    void build(QVBoxLayout* column) override;
};
