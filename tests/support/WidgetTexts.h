#pragma once

#include <QAccessible>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

// The texts of every visible label below a widget, in widget order.
inline QStringList visibleTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

inline bool showsText(const QWidget* root, const QString& part)
{
    for (const QString& text : visibleTexts(root)) {
        if (text.contains(part))
            return true;
    }
    return false;
}

// The name assistive technology reads for a widget.
inline QString spokenName(QWidget* widget)
{
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
    return read ? read->text(QAccessible::Name) : QString();
}

// The text a label shows, without the markup of rich text.
inline QString displayedText(const QLabel* label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return text;
}
