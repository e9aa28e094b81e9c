/*
 * Builds the labels and the brand row from the application's own fonts and symbols, and empties
 * layouts for a rebuild. Both label() and brand() take their fonts from fontOf(), so a text style
 * is changed in one place.
 */
#include "WidgetStyle.h"

#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace WidgetStyle {

namespace {

QFont fontOf(Text style, const QFont& base)
{
    switch (style) {
    case Text::title2:
        return Style::font(Style::TextStyle::title2, base);
    case Text::headline:
        return Style::font(Style::TextStyle::headline, base);
    case Text::caption:
        return Style::font(Style::TextStyle::caption, base);
    case Text::caption2: {
        QFont font = Style::font(Style::TextStyle::caption, base);
        // There is no smaller page style to borrow, so the caption is scaled: 10 points become 9.
        font.setPointSizeF(font.pointSizeF() * 0.9);
        return font;
    }
    }
    return base;
}

} // namespace

QLabel* label(const QString& text, Text style, const QString& name, QWidget* parent, bool secondary)
{
    auto* label = new QLabel(text, parent);
    // Screen readers read a label's own text, so it gets no accessible name.
    label->setObjectName(name);
    label->setFont(fontOf(style, label->font()));
    // Names and messages may contain characters such as <, which automatic detection could take
    // for markup.
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        Style::setSecondary(label);
    return label;
}

QWidget* brand(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("brand"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(row);
    const QFont font = fontOf(Text::headline, row->font());
    // Measured from the headline font itself, since the row keeps its default font.
    const int side = QFontMetrics(font).height();
    icon->setPixmap(Icons::symbol(QStringLiteral("bolt.circle.fill")).pixmap(side, side));
    layout->addWidget(icon);
    layout->addWidget(label(QStringLiteral("Enlumo"), Text::headline, QStringLiteral("brandTitle"), row));
    layout->addStretch(1);
    return row;
}

void clear(QLayout* layout)
{
    // takeAt(0) moves the remaining items up and returns null once the layout is empty, which ends
    // the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A layout item does not own its widget, so the widget is deleted separately. For a nested
        // layout the item is that layout itself: it is emptied here and deleted below.
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* inner = item->layout())
            clear(inner);
        delete item;
    }
}

} // namespace WidgetStyle
