#pragma once

#include <QLabel>
#include <QStringList>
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
