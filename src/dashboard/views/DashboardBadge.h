#pragma once

#include <QColor>
#include <QLabel>

// A label on a tinted rounded rectangle (a circle when the radius is half its
// size). Painted, not styled: a style sheet per symbol costs every build of a
// page a parse and a style of its own.
class DashboardBadge : public QLabel
{
    Q_OBJECT

public:
    DashboardBadge(const QColor& fill, qreal radius, QWidget* parent = nullptr);

    const QColor& fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};
