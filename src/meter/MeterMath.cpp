/*
 * Parses, checks, edits, pairs and exports meter readings without keeping any state between calls.
 * An edit goes through upsert(), which changes a copy of the list and passes it to validate(), so
 * the caller gets either a complete sorted list or an exception. Ordering relies on day keys
 * comparing as text in date order. The intervals built from sorted readings supply the balance and
 * day columns of the CSV text.
 */
#include "MeterMath.h"

#include "core/Dates.h"
#include "core/MeterError.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// "%.3f" with a decimal comma and no thousands separator. A value that
// rounds to zero is written without a sign.
QString kilowattHours(double value)
{
    // For example, -0.0004 becomes "-0,000" and loses its sign below, while -0.0006 becomes
    // "-0,001" and keeps it.
    QString text = QString::asprintf("%.3f", value).replace(QLatin1Char('.'), QLatin1Char(','));
    if (text == QLatin1String("-0,000"))
        text.remove(0, 1);
    return text;
}

} // namespace

namespace MeterMath {

std::optional<double> parseValue(const QString& text)
{
    // Plain digits or thousands points in groups of three; up to three decimals after a comma.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[0-9]+|[0-9]{1,3}(?:\\.[0-9]{3})+)(?:,[0-9]{1,3})?$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    QString plain = trimmed;
    // The points must go before the comma is swapped: "12.345,6" becomes "12345,6" and then
    // "12345.6". In the opposite order the decimal point would be removed as well, giving 123456.
    plain.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // The pattern sets no limit on the number of digits, so a value too large for a double has to
    // be caught here.
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

void check(const QList<MeterReading>& readings)
{
    // A day key parses to exactly one day, so the day numbers stand for the keys.
    QSet<qint64> seen;
    seen.reserve(readings.size());
    for (const MeterReading& reading : readings) {
        const std::optional<QDate> day = Dates::parse(reading.day);
        if (!day || !std::isfinite(reading.value) || reading.value < 0)
            throw MeterError::invalid(
                QStringLiteral("Ungültiger Zählerstand oder ungültiges Datum: %1.").arg(reading.day));
        // Reached only with a valid day and value, so a broken second entry of a day is reported
        // as invalid, not as a duplicate.
        if (seen.contains(day->toJulianDay()))
            throw MeterError::invalid(
                QStringLiteral(
                    "Für %1 existiert bereits ein Zählerstand. Bitte den bestehenden Eintrag bearbeiten.")
                    .arg(reading.day));
        seen.insert(day->toJulianDay());
    }
}

QList<MeterReading> validate(const QList<MeterReading>& readings)
{
    check(readings);
    QList<MeterReading> sorted = readings;
    sortByDay(sorted);
    return sorted;
}

QList<MeterReading> upsert(const MeterReading& reading, const std::optional<QString>& replacing,
                           const QList<MeterReading>& readings, const QDateTime& today)
{
    // Compared as text before the day itself is checked.
    if (reading.day > Dates::key(today))
        throw MeterError::invalid(QStringLiteral("Ein Ablesedatum in der Zukunft ist nicht möglich."));

    QList<MeterReading> changed = readings;
    if (replacing) {
        const auto sameDay = [&](const MeterReading& r) { return r.day == *replacing; };
        if (std::none_of(changed.cbegin(), changed.cend(), sameDay))
            throw MeterError::invalid(QStringLiteral("Der zu bearbeitende Eintrag wurde nicht gefunden."));
        // Removing the old entry first lets an edit keep its own day without counting as a
        // duplicate. Moving it to a day that another reading holds still fails in validate().
        changed.removeIf(sameDay);
    }
    changed.append(reading);
    return validate(changed);
}

QList<MeterInterval> intervals(const QList<MeterReading>& readings)
{
    QList<MeterReading> sorted = readings;
    sortByDay(sorted);
    QList<MeterInterval> result;
    result.reserve(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        MeterInterval interval{sorted[i], std::nullopt};
        if (i > 0)
            interval.previous = sorted[i - 1];
        result.append(std::move(interval));
    }
    return result;
}

QString csv(const QList<MeterInterval>& intervals)
{
    QStringList lines;
    lines.reserve(intervals.size());
    for (const MeterInterval& interval : intervals) {
        const std::optional<int> days = interval.days();
        const std::optional<double> delta = interval.delta();
        QString note = interval.reading.note;
        // Doubling the quotes, together with the quotes around the field, keeps semicolons, quotes
        // and line breaks of a note inside one CSV field.
        note.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        lines.append(QStringList{
            interval.reading.day,
            kilowattHours(interval.reading.value),
            interval.previous ? interval.previous->day : QString(),
            days ? QString::number(*days) : QString(),
            delta ? kilowattHours(*delta) : QString(),
            interval.reading.newMeter ? QStringLiteral("Ja") : QStringLiteral("Nein"),
            QLatin1Char('"') + note + QLatin1Char('"'),
        }
                         .join(QLatin1Char(';')));
    }
    // The header brings its own line break and the rows are joined by one, so the last row ends
    // without.
    return QStringLiteral("Ablesedatum;Zählerstand (kWh);Vorherige Ablesung;Kalendertage;"
                          "Netzsaldo im Intervall (kWh);Neuer Zähler;Notiz\n") +
           lines.join(QLatin1Char('\n'));
}

double difference(double earlier, double later)
{
    const double result = later - earlier;
    // -0.0 compares equal to 0, so this also catches a negative zero, as from a later value of
    // -0.0 and an earlier one of 0.0.
    return result == 0 ? 0.0 : result;
}

void sortByDay(QList<MeterReading>& readings)
{
    std::stable_sort(readings.begin(), readings.end(),
                     [](const MeterReading& a, const MeterReading& b) { return a.day < b.day; });
}

} // namespace MeterMath
