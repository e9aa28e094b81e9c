#include "SupplyNumber.h"

#include <QLocale>
#include <algorithm>

QString supplyNumber(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("offen");
    const QLocale german(QLocale::German, QLocale::Germany);
    QString text = german.toString(*value, 'f', 5);
    // Zeros beyond the second fraction digit go.
    const qsizetype comma = text.indexOf(german.decimalPoint());
    if (comma >= 0) {
        qsizetype end = text.size();
        while (end > comma + 3 && text.at(end - 1) == QLatin1Char('0'))
            --end;
        text.truncate(end);
    }
    // A tiny negative value rounds to zero, shown without its sign.
    if (text.startsWith(QLatin1Char('-')) && std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) {
            return !c.isDigit() || c == QLatin1Char('0');
        }))
        text.remove(0, 1);
    return text;
}
