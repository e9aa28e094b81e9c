#pragma once

#include <QString>

class QLabel;
class QLayout;
class QWidget;

// The few text styles of the widgets, smaller than the pages' own.
namespace WidgetStyle {

enum class Text
{
    title2,   // the power figure
    headline, // the label and titles
    caption,
    caption2 // footers and details
};

// A label found by tests under name.
QLabel* label(const QString& text, Text style, const QString& name, QWidget* parent, bool secondary = false);
// The label "Enlumo" with the bolt symbol.
QWidget* brand(QWidget* parent);
// Deletes every item and widget of a layout, so a view can be built anew.
void clear(QLayout* layout);

} // namespace WidgetStyle
