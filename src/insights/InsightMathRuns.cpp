// Run detection.
#include "InsightEnergy.h"
#include "InsightMath.h"

#include <algorithm>

namespace {

const QString finished = QStringLiteral("Beendet · automatisch erkannt");
const QString open = QStringLiteral("Offen · Ende nicht bestätigt");
const QString broken = QStringLiteral("Messlücke · unvollständig");

} // namespace

namespace InsightMath {

QList<DeviceRun> runs(const QList<DeviceSample>& input, const DeviceProfile& profile)
{
    QList<DeviceSample> own;
    for (const DeviceSample& sample : input) {
        if (InsightEnergy::sameDevice(sample.device, profile.id))
            own.append(sample);
    }
    const QList<DeviceSample> series = samples(own);

    QList<DeviceRun> result;
    std::optional<DeviceRun> run;
    std::optional<qint64> quietSince;
    const DeviceSample* previous = nullptr;
    qint64 previousMsecs = 0;
    qint64 runStartMsecs = 0;
    const double quietSeconds = profile.quietMinutes * 60;

    for (const DeviceSample& sample : series) {
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        const double limit = previous ? std::min(previous->maxGap, sample.maxGap) : 0;
        const double step = previous ? double(msecs - previousMsecs) / 1000.0 : 0;

        if (previous && step > limit) {
            if (run) {
                run->end = previous->date;
                run->status = broken;
                result.append(*run);
            }
            run.reset();
            quietSince.reset();
        }
        if (!run && sample.watts > 0 && sample.watts >= profile.startWatts) {
            run = DeviceRun{profile.id, sample.date, sample.date, 0, open};
            runStartMsecs = msecs;
        }
        if (run) {
            // The pair leading into the starting sample adds nothing.
            if (previous && previousMsecs >= runStartMsecs && step <= limit)
                run->kWh += step * (previous->watts + sample.watts) / 2 / 3600000;
            run->end = sample.date;
            if (sample.watts < profile.startWatts) {
                if (!quietSince)
                    quietSince = msecs;
                if (double(msecs - *quietSince) / 1000.0 >= quietSeconds) {
                    run->status = finished;
                    result.append(*run);
                    run.reset();
                    quietSince.reset();
                }
            } else {
                quietSince.reset();
            }
        }
        previous = &sample;
        previousMsecs = msecs;
    }
    if (run)
        result.append(*run);

    // Starts rise strictly within one device: latest first is the reverse.
    std::reverse(result.begin(), result.end());
    return result;
}

} // namespace InsightMath
