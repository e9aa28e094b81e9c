/*
 * Builds labels through line, which sets object name and accessible name; heading and warning then
 * add only weight or colour.
 */
#include "SectionText.h"

#include <QLabel>

namespace SectionText {

QLabel* line(const QString& text, const QString& name, QWidget* parent, Style::TextStyle style)
{
    QLabel* label = Style::label(text, style, parent);
    label->setObjectName(name);
    label->setAccessibleName(text);
    return label;
}

QLabel* heading(const QString& text, const QString& name, QWidget* parent)
{
    QLabel* label = line(text, name, parent, Style::TextStyle::title2);
    // font() gives a copy, so the bold version must be set back; the size stays as it was.
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel* warning(const QString& text, const QString& name, QWidget* parent)
{
    QLabel* label = line(text, name, parent);
    Style::setTextColor(label, Style::orange());
    return label;
}

} // namespace SectionText
