/*
 * Reports the height that wrapped text needs at the label's real width and remembers recent
 * answers. heightForWidth measures and stores, minimumSizeHint asks it once the label has been
 * sized, and a new width or font calls updateGeometry so that the layout asks again.
 */
#include "WrappedLabel.h"

#include <QResizeEvent>

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

QSize WrappedLabel::minimumSizeHint() const
{
    // The wrapped height can only raise QLabel's hint, never lower it.
    QSize hint = QLabel::minimumSizeHint();
    // Before a layout has placed it, its width is Qt's default and says nothing.
    if (wordWrap() && testAttribute(Qt::WA_Resized) && width() > 0 && !text().isEmpty())
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    return hint;
}

int WrappedLabel::heightForWidth(int width) const
{
    // A picture keeps QLabel's own answer.
    if (!wordWrap() || !pixmap().isNull())
        return QLabel::heightForWidth(width);
    const std::array<int, 3> frame{margin(), indent(), int(textFormat())};
    if (text() != m_measuredText || font() != m_measuredFont || contentsMargins() != m_measuredMargins ||
        frame != m_measuredFrame) {
        m_measuredText = text();
        m_measuredFont = font();
        m_measuredMargins = contentsMargins();
        m_measuredFrame = frame;
        // Emptied entries have width -1, which no real width matches. m_next may stay where it is,
        // since any slot will do.
        m_measured.fill({});
    }
    for (const Measured& measured : m_measured) {
        if (measured.width == width)
            return measured.height;
    }
    const int height = QLabel::heightForWidth(width);
    // The slots are filled in a ring: with eight in use, a ninth width overwrites the oldest.
    m_measured[m_next] = {width, height};
    m_next = (m_next + 1) % m_measured.size();
    return height;
}

void WrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Narrower means more lines: the layout asks again for the height.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void WrappedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}
