// Run detection.
#include "InsightEnergy.h"
#include "InsightMath.h"

#include <algorithm>
#include <optional>

namespace {

const QString finished = QStringLiteral("Beendet · automatisch erkannt");
const QString open = QStringLiteral("Offen · Ende nicht bestätigt");
const QString broken = QStringLiteral("Messlücke · unvollständig");

// The run state machine over one device's normalised samples, fed in time
// order. The samples must outlive it.
class RunDetector
{
public:
    explicit RunDetector(const DeviceProfile& profile)
        : m_profile(profile), m_quietSeconds(profile.quietMinutes * 60)
    {
    }

    void feed(const DeviceSample& sample, qint64 msecs)
    {
        const double limit = m_previous ? std::min(m_previous->maxGap, sample.maxGap) : 0;
        const double span = m_previous ? double(msecs - m_previousMsecs) / 1000.0 : 0;
        if (m_previous && span > limit) {
            if (m_start)
                close(broken); // ends at the sample before the gap
            m_quietSince.reset();
        }
        if (!m_start && sample.watts > 0 && sample.watts >= m_profile.startWatts) {
            m_start = &sample;
            m_startMsecs = msecs;
            m_energy = 0;
        }
        if (m_start) {
            // The pair leading into the starting sample adds nothing.
            if (m_previous && m_previousMsecs >= m_startMsecs && span <= limit)
                m_energy += span * (m_previous->watts + sample.watts) / 2 / 3600000;
            m_end = &sample;
            if (sample.watts < m_profile.startWatts) {
                if (!m_quietSince)
                    m_quietSince = msecs;
                if (double(msecs - *m_quietSince) / 1000.0 >= m_quietSeconds)
                    close(finished);
            } else {
                m_quietSince.reset();
            }
        }
        m_previous = &sample;
        m_previousMsecs = msecs;
    }

    // The runs, latest start first.
    QList<DeviceRun> finish()
    {
        if (m_start)
            close(open);
        // Starts rise strictly within one device: latest first is the reverse.
        std::reverse(m_runs.begin(), m_runs.end());
        return std::move(m_runs);
    }

private:
    void close(const QString& status)
    {
        m_runs.append(DeviceRun{m_profile.id, m_start->date, m_end->date, m_energy, status});
        m_start = nullptr;
        m_quietSince.reset();
    }

    const DeviceProfile& m_profile;
    const double m_quietSeconds;
    QList<DeviceRun> m_runs;
    const DeviceSample* m_previous = nullptr;
    qint64 m_previousMsecs = 0;
    const DeviceSample* m_start = nullptr; // of the open run
    qint64 m_startMsecs = 0;
    const DeviceSample* m_end = nullptr;
    double m_energy = 0;
    std::optional<qint64> m_quietSince;
};

} // namespace

namespace InsightMath {

QList<DeviceRun> runs(const QList<DeviceSample>& input, const DeviceProfile& profile)
{
    // The device's samples are used in place while they come in order, as
    // the history's own samples do; otherwise they are copied, normalised
    // and detected again.
    RunDetector detector(profile);
    const DeviceSample* previous = nullptr;
    qint64 previousMsecs = 0;
    bool inOrder = true;
    for (const DeviceSample& sample : input) {
        if (!InsightEnergy::sameDevice(sample.device, profile.id))
            continue;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (!InsightEnergy::usable(sample) || (previous && msecs <= previousMsecs)) {
            inOrder = false;
            break;
        }
        detector.feed(sample, msecs);
        previous = &sample;
        previousMsecs = msecs;
    }
    if (inOrder)
        return detector.finish();

    QList<DeviceSample> own;
    for (const DeviceSample& sample : input) {
        if (InsightEnergy::sameDevice(sample.device, profile.id))
            own.append(sample);
    }
    const QList<DeviceSample> normalised = samples(own);
    RunDetector again(profile);
    for (const DeviceSample& sample : normalised)
        again.feed(sample, sample.date.toMSecsSinceEpoch());
    return again.finish();
}

} // namespace InsightMath
