/*
 * Decides in one pass over the text whether it is a private or link-local IPv4 address.
 */
#include "NetworkAddress.h"

#include <array>

namespace NetworkAddress {

bool isLocalIPv4(QStringView text)
{
    std::array<int, 4> parts{};
    int count = 0;
    qsizetype start = 0;
    // Runs one step past the end so that the last part is closed like those before a dot.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char('.'))
            continue;
        const QStringView piece = text.mid(start, i - start);
        start = i + 1;
        if (count == 4 || piece.isEmpty() || piece.size() > 3 ||
            (piece.size() > 1 && piece[0] == QLatin1Char('0')))
            return false;
        int value = 0;
        for (QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
        parts[count++] = value;
    }
    if (count != 4)
        return false;
    const int a = parts[0], b = parts[1];
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
}

} // namespace NetworkAddress
