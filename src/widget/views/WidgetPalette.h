#pragma once

#include <QColor>

// The widgets' colours: the application's own chart colours, so a plant
// looks the same in a widget and on a page.
namespace WidgetPalette {

const QColor& house();
const QColor& studio();
const QColor& generation();
const QColor& wallbox();
// Values that are not current, and the zero rule.
const QColor& secondary();
// The power figure of the energy widget.
const QColor& green();

} // namespace WidgetPalette
