/*
 * Trims the text, unifies the decimal mark, checks the shape, converts and then tests range and
 * wholeness, giving nothing at the first failed test.
 */
#include "SolarInput.h"

#include <QRegularExpression>
#include <cmath>

namespace SolarInput {

std::optional<double> number(const QString& text, Range range, bool integer)
{
    static const QRegularExpression plainDecimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)")));
    QString candidate = text.trimmed();
    candidate.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!plainDecimal.match(candidate).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = candidate.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < range.lower || value > range.upper)
        return std::nullopt;
    // std::round takes halves away from zero.
    if (integer && value != std::round(value))
        return std::nullopt;
    return value;
}

} // namespace SolarInput
