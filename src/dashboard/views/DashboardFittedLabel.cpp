/*
 * Draws one line of text in a width that may be too small for it. Both getters and paintEvent() go
 * through fit(), which measures the text and leaves the resulting font and string in mutable
 * members, so what the getters report is what gets drawn.
 */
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

void DashboardFittedLabel::fit() const
{
    const QFont base = font();
    const int available = contentsRect().width();
    if (m_fittedWidth == available && m_fittedText == text() && m_fittedFont == base)
        return;
    m_fittedWidth = available;
    m_fittedText = text();
    m_fittedFont = base;
    m_shownFont = base;
    const qreal needed = QFontMetricsF(base).horizontalAdvance(m_fittedText);
    if (needed > available && needed > 0) {
        // At a minimum scale of 0.7, text needing 200 pixels gets 0.8 of its size in 160; in 100
        // it stops at 0.7 and is cut below.
        const double scale = std::max(m_minimumScale, available / needed);
        // pixelSize() is -1 for a font sized in points, so each font is scaled in its own unit.
        if (base.pixelSize() > 0)
            m_shownFont.setPixelSize(std::max(1, int(base.pixelSize() * scale)));
        else
            m_shownFont.setPointSizeF(base.pointSizeF() * scale);
    }
    m_shownText = QFontMetricsF(m_shownFont).elidedText(m_fittedText, Qt::ElideRight, available);
}

QFont DashboardFittedLabel::shownFont() const
{
    fit();
    return m_shownFont;
}

QString DashboardFittedLabel::shownText() const
{
    fit();
    return m_shownText;
}

QSize DashboardFittedLabel::minimumSizeHint() const
{
    // Any width will do: the text shrinks and is cut instead.
    return QSize(0, sizeHint().height());
}

void DashboardFittedLabel::paintEvent(QPaintEvent*)
{
    fit();
    QPainter painter(this);
    painter.setFont(m_shownFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, m_shownText);
}
