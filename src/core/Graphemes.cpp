/*
 * Counts grapheme clusters by stepping through Qt's boundary finder until the text or the
 * allowance ends.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(QStringView text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype counted = 0;
    // Empty text gives 0; limit 3 stops at 4.
    while (counted <= limit && finder.toNextBoundary() != -1)
        ++counted;
    return counted;
}

} // namespace Graphemes
