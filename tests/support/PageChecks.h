#pragma once

#include <QHash>
#include <QStringList>

class QWidget;

// Faults of a shown window that only its screen would otherwise reveal. Each
// check lists what it finds, a line per fault naming the widget.
namespace PageChecks {

// A scroll area or box that holds more than it shows, with no scroll bar to
// reach the rest: a scroll range without a bar, or a widget squeezed below
// the height it needs.
QStringList outOfReach(const QWidget* window);

// A scroll area (an item view too) that scrolls, or cuts its content, inside
// another that scrolls the same way.
QStringList nestedScrolling(const QWidget* window);

// A button, menu item, group title, tab or label that draws a doubled "&" or
// a shortcut underline its text does not have.
QStringList strayMarkers(const QWidget* window);

// Labels of one column, or of one grid, that a reader meets in another order
// than the screen shows them from top to bottom.
QStringList readingOrder(const QWidget* window);

// Shown widgets, by object name, wider than the maximum width given for them.
QStringList tooWide(const QWidget* window, const QHash<QString, int>& maxima);

// Shown rows, by object name, whose items are meant to share the row's whole
// width, but leave more than a tenth of the width their column gives the row
// empty.
QStringList unfilled(const QWidget* window, const QStringList& rows);

} // namespace PageChecks
