#pragma once

#include "WidgetKind.h"

#include <QList>
#include <QPoint>
#include <QString>

// One widget the user placed on the desktop.
struct Placement
{
    QString kind;
    WidgetFamily family = WidgetFamily::small;
    QPoint position;

    bool operator==(const Placement&) const = default;
};

// What the desktop keeps of placed widgets, in
// $XDG_CONFIG_HOME/Enlumo/EnlumoWidget.ini, one group per kind string.
namespace Placements {

QString filePath();
// Unknown kinds and sizes a kind does not come in are left out.
QList<Placement> load();
void save(const QList<Placement>& placements);

} // namespace Placements
