#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

// The look the dashboard cards share: the card on the control background
// with its faint outline, symbols in a tint, and fonts at fixed design sizes.
namespace DashboardStyle {

// The desktop's standard green, the default tint of a panel.
QColor green();
// The desktop's standard yellow.
QColor yellow();
QColor withAlpha(QColor color, double alpha);

// A system symbol drawn in one colour, `size` pixels square.
QPixmap symbol(const QString& name, int size, const QColor& color);

// Shows or hides the widget only where that changes anything: showing a
// child whose window is not yet on screen polishes it and lays it out at
// once, at a size it will not keep.
void setShown(QWidget* widget, bool shown);

// A font of the given pixel size and weight based on the widget's font.
QFont font(const QWidget* widget, int pixelSize, QFont::Weight weight = QFont::Normal);

// The card background (the palette's base colour, following light and dark
// mode) and its 1-pixel outline in the text colour at 6 % opacity.
void paintCard(QPainter& painter, const QWidget* widget, const QRectF& card, qreal radius);
void paintOutline(QPainter& painter, const QWidget* widget, const QRectF& card, qreal radius);
// A soft black shadow of the given opacity below the card.
void paintShadow(QPainter& painter, const QRectF& card, qreal radius, qreal opacity, qreal blur, qreal dy);

} // namespace DashboardStyle
