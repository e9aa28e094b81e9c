/*
 * Supplies the colours, symbols, fonts and painting steps that the dashboard's widgets share. The
 * paint functions save and restore the painter, so they can be called in sequence without leaking
 * pens or brushes; the caller decides the order. symbol() keeps its results for the life of the
 * process and, like all pixmap work here, belongs on the GUI thread.
 */
#include "DashboardStyle.h"

#include "ui/EnergyPalette.h"
#include "ui/views/Icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace DashboardStyle {

QColor green()
{
    return EnergyPalette::positive();
}

QColor yellow()
{
    return EnergyPalette::sun();
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QPixmap symbol(const QString& name, int size, const QColor& color)
{
    // Every build of the page asks for the same few symbols again; rendering
    // and tinting one costs more than the label that shows it.
    static QHash<QString, QPixmap> rendered;
    // The key holds everything the pixmap depends on here: name, size, colour with alpha, icon
    // theme and pixel ratio. Leaving out the theme or the ratio would keep serving old pixmaps
    // after either changes.
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        QString::number(color.rgba(), 16) + QLatin1Char('|') + QIcon::themeName() +
                        QLatin1Char('|') + QString::number(qGuiApp->devicePixelRatio());
    const auto found = rendered.constFind(key);
    if (found != rendered.constEnd())
        return *found;
    const QPixmap pixmap = Icons::tinted(name, color, size);
    if (!pixmap.isNull()) // a theme found later still gets its turn
        rendered.insert(key, pixmap);
    return pixmap;
}

void setShown(QWidget* widget, bool shown)
{
    // isHidden() tells the widget's own state. isVisible() would also be false while a parent is
    // hidden, and would then ask for a needless show.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

QFont font(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont result = widget->font();
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

void paintCard(QPainter& painter, const QWidget* widget, const QRectF& card, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(widget->palette().color(QPalette::Base));
    painter.drawRoundedRect(card, radius, radius);
    painter.restore();
}

void paintOutline(QPainter& painter, const QWidget* widget, const QRectF& card, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(widget->palette().color(QPalette::WindowText), 0.06), 1));
    // Inside the card: half a pixel in from its edge.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

void paintShadow(QPainter& painter, const QRectF& card, qreal radius, qreal opacity, qreal blur, qreal dy)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Rings growing outward, each adding a little of the opacity.
    constexpr int rings = 6;
    const QRectF base = card.translated(0, dy);
    // With a blur of 12 the rings grow by 6, 5, 4, 3, 2 and 1 pixels. At opacity 0.025 each adds
    // 0.05 / 6, so the layers overlap to about 0.05 under the card and about 0.025 halfway out.
    // Moved down by 4, the shadow reaches 6 pixels sideways, 2 up and 10 down, which is the room
    // DashboardPanel leaves.
    for (int ring = rings; ring >= 1; --ring) {
        const qreal grow = blur * ring / rings / 2;
        painter.setBrush(withAlpha(Qt::black, opacity * 2 / rings));
        painter.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    painter.restore();
}

} // namespace DashboardStyle
