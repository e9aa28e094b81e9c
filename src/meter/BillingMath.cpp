/*
 * Splits meter readings into billing periods, each running from one official reading to the next.
 * periods uses points to find the last reading that counts, so chart and summary follow the same
 * cut at a meter change. Days are compared as text keys, and input lists are copied before
 * sorting.
 */
#include "BillingMath.h"

#include "MeterMath.h"
#include "core/Dates.h"
#include "core/MeterError.h"

#include <algorithm>

namespace BillingMath {

// Written by startToday and compared word for word when a start is to be taken back. If the
// wording changes, starts stored with the old text can no longer be removed.
QString confirmedNote()
{
    return QStringLiteral("Offizielle Ablesung · manuell bestätigt");
}

QList<BillingPoint> points(const MeterReading& start, const std::optional<MeterReading>& end,
                           const QList<MeterReading>& readings)
{
    QList<MeterReading> sorted = readings;
    MeterMath::sortByDay(sorted);

    QList<MeterReading> drawn{start};
    bool meterChanged = false;
    // Stopping at the first meter change works only because the list is sorted. With a start of
    // 1000, readings 1010 and 1025 and then a new meter at 3, the points are 1000, 1010 and 1025,
    // without the official end.
    for (const MeterReading& reading : sorted) {
        if (reading.day <= start.day || (end && reading.day >= end->day))
            continue;
        if (reading.newMeter) {
            meterChanged = true;
            break;
        }
        drawn.append(reading);
    }
    if (end && !meterChanged) {
        // The loop skips the end day, so a change on that day needs its own check.
        const bool newMeterOnEndDay =
            std::any_of(readings.cbegin(), readings.cend(),
                        [&](const MeterReading& r) { return r.day == end->day && r.newMeter; });
        if (!newMeterOnEndDay)
            drawn.append(*end);
    }

    QList<BillingPoint> result;
    result.reserve(drawn.size());
    for (const MeterReading& reading : drawn)
        result.append(BillingPoint{reading, start.value});
    return result;
}

QList<BillingPeriodSummary> periods(const QList<MeterReading>& starts, const QList<MeterReading>& readings)
{
    QList<MeterReading> sorted = starts;
    MeterMath::sortByDay(sorted);

    QList<BillingPeriodSummary> result;
    result.reserve(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const MeterReading& start = sorted[i];
        // Stays empty for the latest start, whose period is still open.
        std::optional<MeterReading> end;
        if (i + 1 < sorted.size())
            end = sorted[i + 1];
        // A change on the start day does not count, one on the end day does.
        const bool interrupted = std::any_of(readings.cbegin(), readings.cend(), [&](const MeterReading& r) {
            return r.newMeter && r.day > start.day && (!end || r.day <= end->day);
        });
        // points always contains the start, so constLast is valid even without readings, and
        // latest is then the start itself.
        const MeterReading latest = points(start, end, readings).constLast().reading;
        result.append(BillingPeriodSummary{start, end, latest, interrupted});
    }
    std::reverse(result.begin(), result.end());
    return result;
}

QList<MeterReading> startToday(const QList<MeterReading>& readings, const QList<MeterReading>& starts,
                               const QDateTime& today)
{
    const QString key = Dates::key(today);
    const auto todays =
        std::find_if(readings.cbegin(), readings.cend(), [&](const MeterReading& r) { return r.day == key; });
    if (todays == readings.cend())
        throw MeterError::invalid(
            QStringLiteral("Bitte zuerst den heutigen Zählerstand erfassen und prüfen."));
    // Comparing with >= also refuses a start dated after today, so the new one is always the
    // latest.
    if (std::any_of(starts.cbegin(), starts.cend(), [&](const MeterReading& s) { return s.day >= key; }))
        throw MeterError::invalid(QStringLiteral(
            "Für heute existiert bereits eine offizielle Ablesung oder ein späterer Zeitraum."));

    QList<MeterReading> changed = starts;
    changed.append(MeterReading{key, todays->value, confirmedNote(), false});
    return MeterMath::validate(changed);
}

} // namespace BillingMath
