#include "DashboardFittedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

DashboardFittedLabel::DashboardFittedLabel(const QString& text, double minimumScale, QWidget* parent)
    : QLabel(text, parent), m_minimumScale(minimumScale)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont DashboardFittedLabel::shownFont() const
{
    const QFont base = font();
    const qreal needed = QFontMetricsF(base).horizontalAdvance(text());
    const qreal available = contentsRect().width();
    if (needed <= available || needed <= 0)
        return base;
    const double scale = std::max(m_minimumScale, available / needed);
    QFont fitted = base;
    if (base.pixelSize() > 0)
        fitted.setPixelSize(std::max(1, int(base.pixelSize() * scale)));
    else
        fitted.setPointSizeF(base.pointSizeF() * scale);
    return fitted;
}

QString DashboardFittedLabel::shownText() const
{
    return QFontMetricsF(shownFont()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize DashboardFittedLabel::minimumSizeHint() const
{
    // Any width will do: the text shrinks and is cut instead.
    return QSize(0, sizeHint().height());
}

void DashboardFittedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(shownFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}
