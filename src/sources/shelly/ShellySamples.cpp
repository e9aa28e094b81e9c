/*
 * Derives a text id, a freshness verdict and a warning text from samples; the functions hold no
 * state.
 */
#include "ShellySamples.h"

namespace ShellySamples {

QString id(const ShellySample& sample)
{
    // The conversion to UTC must come before formatting, because the "Z" is appended as plain
    // text.
    return sample.measurementID() + QLatin1Char('/') +
           sample.received.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

bool fresh(const ShellySample& sample, const QDateTime& now)
{
    // msecsTo() gives 0 for an invalid time, which would otherwise pass as fresh.
    if (!sample.received.isValid() || !now.isValid())
        return false;
    // Negative when the sample lies after now: 3 s ahead gives -3000 and still counts, 6 s ahead
    // does not.
    const qint64 age = sample.received.msecsTo(now);
    return age >= -5000 && age <= 180000;
}

QString warning(const QString& code)
{
    if (code == QLatin1String("phase_sequence"))
        return QStringLiteral("Phasenfolge auffällig (phase_sequence). Messzuordnung durch eine "
                              "Elektrofachkraft prüfen lassen.");
    if (code == QLatin1String("invalid_measurement"))
        return QStringLiteral(
            "Gerät meldet eine ungültige Messung; Werte werden nicht als Null interpretiert.");
    if (code == QLatin1String("out_of_range"))
        return QStringLiteral("Messwert außerhalb des Gerätebereichs.");
    if (code == QLatin1String("clock_skew"))
        return QStringLiteral("Geräteuhr weicht ab. Der Verlauf verwendet den lokalen Abrufzeitpunkt.");
    // Unknown codes stay visible as sent, behind a general prefix.
    return QStringLiteral("Gerätemeldung: ") + code;
}

} // namespace ShellySamples
