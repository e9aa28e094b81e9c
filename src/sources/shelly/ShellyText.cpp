#include "ShellyText.h"


namespace ShellyText {

bool codePointLess(const QString& left, const QString& right)
{
    // UTF-8 bytes sort like code points; UTF-16 units do not above U+FFFF.
    return left.toUtf8() < right.toUtf8();
}

} // namespace ShellyText
