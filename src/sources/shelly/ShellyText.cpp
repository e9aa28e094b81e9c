#include "ShellyText.h"

#include <QTextBoundaryFinder>

namespace ShellyText {

qsizetype graphemes(QStringView text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    while (count <= limit && finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool codePointLess(const QString& left, const QString& right)
{
    // UTF-8 bytes sort like code points; UTF-16 units do not above U+FFFF.
    return left.toUtf8() < right.toUtf8();
}

} // namespace ShellyText
