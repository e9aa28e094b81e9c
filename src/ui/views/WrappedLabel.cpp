#include "WrappedLabel.h"

#include <QResizeEvent>

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

QSize WrappedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    if (wordWrap() && width() > 0 && !text().isEmpty())
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    return hint;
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
