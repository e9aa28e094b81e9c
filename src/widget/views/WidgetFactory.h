#pragma once

#include "widget/WidgetKind.h"

#include <QString>

class QWidget;
class WidgetView;

namespace WidgetFactory {

// The view of a kind in one of its sizes; null for a kind that does not exist.
WidgetView* make(const QString& kind, WidgetFamily family, QWidget* parent);

} // namespace WidgetFactory
