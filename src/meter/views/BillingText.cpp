/*
 * Turns day keys, kWh values and signs into display text and palette colours.
 */
#include "BillingText.h"

#include "MeterText.h"
#include "core/Dates.h"
#include "ui/EnergyPalette.h"

namespace BillingText {

QString date(const QString& dayKey)
{
    // Checked before formatting, so a key that cannot be parsed stays visible in the text.
    if (!Dates::parse(dayKey))
        return QStringLiteral("Ungültiges Datum: ") + dayKey;
    return MeterText::date(dayKey);
}

QString number(double value)
{
    return MeterText::kilowattHours(value);
}

QColor signedColor(double value, bool positiveIsBuffer)
{
    const bool favourable = positiveIsBuffer ? value >= 0 : value <= 0;
    return favourable ? EnergyPalette::generation() : EnergyPalette::consumption();
}

} // namespace BillingText
