#pragma once

#include <QString>

namespace HtmlText {

// "&", "<", ">" and the double quote as entities, the ampersand first so an
// entity in the text shows literally; the apostrophe stays.
QString escaped(QString text);

} // namespace HtmlText
