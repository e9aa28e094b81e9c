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

// The text Qt draws for a text that carries shortcut markers (a button, a
// menu item, a group title, a label with a buddy): "&&" draws "&", "&x"
// draws x with x underlined, and a trailing "&" draws nothing. An underlined
// blank looks like "_"; where the style underlines only while Alt is held,
// the blank stays blank.
inline QString drawnText(const QString& text, bool underlined)
{
    QString drawn;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            drawn += text[i];
        } else if (i + 1 < text.size()) {
            const QChar next = text[++i];
            drawn += next.isSpace() && underlined ? QChar(u'_') : next;
        }
    }
    return drawn;
}

// What such a text is meant to read: as drawn, except that a "&" before a
// blank or at the end is an ampersand, not a marker.
inline QString intendedText(const QString& text)
{
    QString meant;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool marker = text[i] == QLatin1Char('&') && i + 1 < text.size() && !text[i + 1].isSpace();
        if (!marker)
            meant += text[i];
        else if (text[i + 1] == QLatin1Char('&'))
            meant += text[++i];
    }
    return meant;
}
