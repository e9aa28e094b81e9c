#pragma once

#include "ui/views/Style.h"

#include <QString>

class QLabel;
class QWidget;

// The plain lines of the planning sections: named for tests and read out
// with their own text.
namespace SectionText {

QLabel* line(const QString& text, const QString& name, QWidget* parent,
             Style::TextStyle style = Style::TextStyle::body);
// A section's own heading: title-2 size, bold.
QLabel* heading(const QString& text, const QString& name, QWidget* parent);
// A line in the warning colour.
QLabel* warning(const QString& text, const QString& name, QWidget* parent);

} // namespace SectionText
