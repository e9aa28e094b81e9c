#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The system symbol names the pages and cards are described with, drawn from
// the desktop's freedesktop icon theme through one table; where the theme has
// nothing that fits, a small drawing of our own stands in.
namespace Icons {

// The icon for a symbol name such as "bolt.circle" or "sun.max"; a generic
// one for names the table does not know.
QIcon symbol(const QString& name);
// The symbol drawn in one colour, `size` pixels square, for symbols whose
// colour carries meaning (a warning's orange, a model's colour).
QPixmap tinted(const QString& name, const QColor& color, int size);
// The theme name a symbol maps to; empty where our own drawing is used.
QString themeName(const QString& name);

// Makes the freedesktop theme available where the desktop names none (bare
// window managers, the offscreen platform).
void useDesktopTheme();

} // namespace Icons
