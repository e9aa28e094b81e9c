/*
 * Paints the tinted shape first and lets QLabel draw its content on top.
 */
#include "DashboardBadge.h"

#include <QPainter>
#include <algorithm>

DashboardBadge::DashboardBadge(const QColor& fill, qreal radius, QWidget* parent)
    : QLabel(parent), m_fill(fill), m_radius(radius)
{
}

void DashboardBadge::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLabel opens its own; a widget takes one active
        // painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const QRectF area(rect());
        const qreal radius = std::min({m_radius, area.width() / 2, area.height() / 2});
        painter.drawRoundedRect(area, radius, radius);
    }
    QLabel::paintEvent(event);
}
