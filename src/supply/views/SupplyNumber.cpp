/*
 * Writes a number with five fixed decimals, then trims trailing zeros: 0.1234 becomes "0,12340",
 * then "0,1234".
 */
#include "SupplyNumber.h"

#include <QLocale>

QString supplyNumber(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("offen");
    const QLocale german(QLocale::German, QLocale::Germany);
    QString text = german.toString(*value, 'f', 5);
    const QString point = german.decimalPoint();
    const qsizetype separator = text.lastIndexOf(point);
    // Zeros beyond the second fraction digit are dropped.
    if (separator >= 0) {
        // The separator and two digits stay, so 3 goes from "3,00000" to "3,00".
        const qsizetype keep = separator + point.size() + 2;
        while (text.size() > keep && text.endsWith(QLatin1Char('0')))
            text.chop(1);
    }
    return text;
}
