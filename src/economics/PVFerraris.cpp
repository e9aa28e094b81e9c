#include "PVFerraris.h"

#include "PVDays.h"
#include "core/Dates.h"

#include <algorithm>
#include <cmath>

namespace PVFerraris {

QList<PVFerrarisPeriod> periods(const QList<MeterReading>& starts, const QList<MeterReading>& readings,
                                const QList<EnergyRow>& rows, const QList<PVInvestment>& plants,
                                QDate through)
{
    QList<MeterReading> sorted = starts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MeterReading& a, const MeterReading& b) { return a.day < b.day; });
    const QString endKey = Dates::key(through.addDays(1));
    const PVDays::Rows byDay(rows);

    QList<PVFerrarisPeriod> result;
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        const MeterReading& a = sorted[i];
        const MeterReading& b = sorted[i + 1];
        if (b.day > endKey)
            continue;
        PVFerrarisPeriod period{a.day, b.day, {}, {}, {}, {}, {}};
        const bool changed =
            b.newMeter || std::any_of(readings.begin(), readings.end(), [&](const MeterReading& r) {
                return r.newMeter && a.day < r.day && r.day <= b.day;
            });
        if (changed) {
            period.note = QStringLiteral("Zählerwechsel: keine sichere Saldierung");
            result.append(period);
            continue;
        }
        const double delta = b.value - a.value;
        period.delta = delta;
        const std::optional<QDate> first = Dates::parse(a.day);
        const std::optional<QDate> last = Dates::parse(b.day);
        const qint64 length = first && last ? first->daysTo(*last) : 0;
        if (length < 1 || length > 36525) {
            period.note = QStringLiteral("Ungültiger oder zu langer Ablesezeitraum");
            result.append(period);
            continue;
        }
        double generation = 0;
        bool complete = true;
        for (QDate day = *first; complete && day < *last; day = day.addDays(1)) {
            const QString key = PVDays::key(day);
            const EnergyRow* row = byDay.at(day);
            for (const PVInvestment& plant : plants) {
                if (!(plant.commissioned <= key))
                    continue;
                const std::optional<double> value =
                    !row ? std::nullopt : (plant.id == QLatin1String("house") ? row->house : row->studio);
                if (!value || !std::isfinite(*value) || *value < 0) {
                    complete = false;
                    break;
                }
                generation += *value;
            }
        }
        if (!complete) {
            period.note = QStringLiteral("Erzeugungsdaten unvollständig");
            result.append(period);
            continue;
        }
        period.generation = generation;
        const double surplus = delta <= 0 ? -delta : 0;
        if (delta < -0.01 - generation) {
            period.note = QStringLiteral("Zählersaldo und Erzeugung widersprechen sich");
            result.append(period);
            continue;
        }
        period.surplus = surplus;
        period.fraction = generation <= 0 ? 1.0 : std::clamp(1 - surplus / generation, 0.0, 1.0);
        period.note = QStringLiteral("Abgeschlossen; Erzeugung [Von, Bis), morgendliche Ablesung angenommen. "
                                     "Überschuss proportional auf beide Anlagen und Tage verteilt.");
        result.append(period);
    }
    return result;
}

PVResult adjusting(const PVResult& result, const PVInvestment& plant, const QList<PVFerrarisPeriod>& periods)
{
    PVResult adjusted = result;
    bool unresolved = false;
    double before = 0;
    double after = 0;
    double balance = -plant.investment;
    for (PVReturn& point : adjusted.points) {
        before += point.income;
        bool decided = false;
        for (const PVFerrarisPeriod& period : periods) {
            if (!(period.from <= point.day && point.day < period.until))
                continue;
            if (!period.fraction)
                unresolved = true;
            if (!decided) {
                decided = true;
                if (period.fraction && plant.selfUse > 0)
                    point.income = point.income * std::min(*period.fraction, plant.selfUse) / plant.selfUse;
            }
        }
        after += point.income;
        balance += point.income - point.runningCost;
        point.balance = balance;
    }
    adjusted.ferrarisReduction = before - after;
    adjusted.ferrarisUnresolved = unresolved;
    adjusted.payback.reset();
    if (adjusted.missingDays == 0 && !unresolved)
        for (const PVReturn& point : adjusted.points)
            if (point.balance >= 0) {
                adjusted.payback = point.day;
                break;
            }
    return adjusted;
}

} // namespace PVFerraris
