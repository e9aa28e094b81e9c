/*
 * Reads the forecast's power texts as instants, sorts them and treats the power between neighbours
 * as a straight line. For each start not yet past it sums the energy under that line across the
 * run, then ranks the covered starts. A forecast without readable samples gives an empty list.
 */
#include "StartSlots.h"

#include <QLocale>
#include <algorithm>

namespace StartSlots {

namespace {

struct Sample
{
    qint64 t; // ms since the epoch
    double w;
};

} // namespace

QList<Slot> find(const SolarForecast& forecast, const QTimeZone& zone, int hours, const Clock& now)
{
    const QLocale posix(QLocale::English, QLocale::UnitedStates);
    QList<Sample> samples;
    for (auto it = forecast.watts.constBegin(); it != forecast.watts.constEnd(); ++it) {
        QDateTime local = posix.toDateTime(it.key(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!local.isValid())
            continue;
        local.setTimeZone(zone);
        if (!local.isValid())
            continue;
        samples.append({local.toMSecsSinceEpoch(), it.value()});
    }
    // The loop below pairs neighbours, so it needs ascending instants.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });

    const qint64 runMs = qint64(hours) * 3600 * 1000;
    QList<Slot> found;
    for (const Sample& candidate : samples) {
        if (candidate.t < now().toMSecsSinceEpoch())
            continue;
        const qint64 s = candidate.t;
        const qint64 e = s + runMs;
        double kWh = 0;
        qint64 coveredMs = 0;
        for (qsizetype i = 0; i + 1 < samples.size(); ++i) {
            const Sample& first = samples[i];
            const Sample& second = samples[i + 1];
            const qint64 g = second.t - first.t;
            const qint64 a = std::max(first.t, s);
            const qint64 b = std::min(second.t, e);
            // Equal instants are dropped too, as a g of 0 would divide by zero in power.
            if (b <= a || g <= 0 || g > 5400 * 1000)
                continue;
            const auto power = [&](qint64 t) {
                return first.w + (second.w - first.w) * double(t - first.t) / g;
            };
            // Trapezoid in watt-seconds, then kWh: 1000 W rising to 2000 W over 3600 s gives 3600
            // * 3000 / 2 / 3600000 = 1.5.
            kWh += double(b - a) / 1000.0 * (power(a) + power(b)) / 2 / 3600000.0;
            coveredMs += b - a;
        }
        if (coveredMs >= runMs - 1000)
            found.append({QDateTime::fromMSecsSinceEpoch(s, zone), kWh});
    }
    std::stable_sort(found.begin(), found.end(), [](const Slot& a, const Slot& b) { return a.kWh > b.kWh; });
    return found;
}

} // namespace StartSlots
