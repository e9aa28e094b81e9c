/*
 * Both the grouped display form and the ungrouped editor form come out of one helper, so the two
 * differ only in the thousands separator.
 */
#include "MeterText.h"

#include "core/Dates.h"

#include <QLocale>
#include <cmath>

namespace {

QString threeDigits(double value, bool grouping)
{
    QLocale locale = Dates::locale();
    if (!grouping)
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounded first, so a tiny negative value does not read "-0".
    double rounded = std::round(value * 1000.0) / 1000.0;
    // Negative zero compares equal to 0, so -0.0004, rounded to -0.0, is replaced by a plain 0.0
    // here. NaN and infinity pass through as they are.
    if (rounded == 0 || !std::isfinite(rounded))
        rounded = std::isfinite(value) ? 0.0 : value;
    QString text = locale.toString(rounded, 'f', 3);
    const QChar decimal = locale.decimalPoint().front();
    // 85932.5 arrives as "85.932,500" and leaves as "85.932,5"; 12 loses its bare separator too.
    if (text.contains(decimal)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(decimal))
            text.chop(1);
    }
    return text;
}

} // namespace

namespace MeterText {

QString kilowattHours(double value)
{
    return threeDigits(value, true);
}

QString number(std::optional<double> value)
{
    return value ? kilowattHours(*value) : QStringLiteral("—");
}

QString date(const QString& dayKey)
{
    const std::optional<QDate> day = Dates::parse(dayKey);
    if (!day)
        return dayKey;
    return Dates::locale().toString(*day, QStringLiteral("d. MMM yyyy"));
}

QString editable(double value)
{
    return threeDigits(value, false);
}

} // namespace MeterText
