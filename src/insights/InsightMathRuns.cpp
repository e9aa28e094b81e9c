// Run detection.
#include "InsightEnergy.h"
#include "InsightMath.h"

#include <algorithm>
#include <optional>
#include <vector>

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

    // Inlined into the walks over a year of samples.
    Q_ALWAYS_INLINE void feed(const DeviceSample& sample, qint64 msecs)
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

// runs() of one profile from its normalised samples, for a device whose
// samples do not come in order.
QList<DeviceRun> normalisedRuns(const QList<DeviceSample>& input, const DeviceProfile& profile)
{
    QList<DeviceSample> own;
    for (const DeviceSample& sample : input) {
        if (InsightEnergy::sameDevice(sample.device, profile.id))
            own.append(sample);
    }
    const QList<DeviceSample> normalised = InsightMath::samples(own);
    RunDetector detector(profile);
    for (const DeviceSample& sample : normalised)
        detector.feed(sample, sample.date.toMSecsSinceEpoch());
    return detector.finish();
}

} // namespace

namespace InsightMath {

QList<DeviceRun> runs(const QList<DeviceSample>& input, const DeviceProfile& profile)
{
    // The device's samples are used in place while they come in order, as
    // the history's own samples do; otherwise they are copied, normalised
    // and detected again.
    RunDetector detector(profile);
    bool fed = false;
    qint64 previousMsecs = 0;
    for (const DeviceSample& sample : input) {
        if (!InsightEnergy::sameDevice(sample.device, profile.id))
            continue;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (!InsightEnergy::usable(sample) || (fed && msecs <= previousMsecs))
            return normalisedRuns(input, profile);
        detector.feed(sample, msecs);
        fed = true;
        previousMsecs = msecs;
    }
    return detector.finish();
}

QList<QList<DeviceRun>> runs(const QList<DeviceSample>& input, const QList<DeviceProfile>& profiles)
{
    // One walk feeds every profile's detector. A device's samples are used
    // in place while they come in order, as the history's own samples do;
    // otherwise its profiles detect again over its normalised samples.
    struct Device
    {
        qsizetype profile = -1;      // the first profile of this device, if any
        std::vector<qsizetype> more; // and any further ones
        bool inOrder = true;
        bool fed = false;
        qint64 lastMsecs = 0;
    };
    std::vector<RunDetector> detectors;
    detectors.reserve(std::size_t(profiles.size()));
    for (const DeviceProfile& profile : profiles)
        detectors.emplace_back(profile);
    std::vector<bool> inOrder(std::size_t(profiles.size()), true);

    InsightEnergy::DeviceIds ids;
    std::vector<Device> devices;
    for (const DeviceSample& sample : input) {
        const auto id = std::size_t(ids.of(sample.device));
        if (id == devices.size()) {
            Device device;
            for (qsizetype p = 0; p < profiles.size(); ++p) {
                if (!InsightEnergy::sameDevice(sample.device, profiles[p].id))
                    continue;
                if (device.profile < 0)
                    device.profile = p;
                else
                    device.more.push_back(p);
            }
            devices.push_back(std::move(device));
        }
        Device& device = devices[id];
        if (device.profile < 0 || !device.inOrder)
            continue;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (!InsightEnergy::usable(sample) || (device.fed && msecs <= device.lastMsecs)) {
            device.inOrder = false;
            inOrder[std::size_t(device.profile)] = false;
            for (const qsizetype p : device.more)
                inOrder[std::size_t(p)] = false;
            continue;
        }
        detectors[std::size_t(device.profile)].feed(sample, msecs);
        for (const qsizetype p : device.more)
            detectors[std::size_t(p)].feed(sample, msecs);
        device.fed = true;
        device.lastMsecs = msecs;
    }

    QList<QList<DeviceRun>> result;
    result.reserve(profiles.size());
    for (qsizetype p = 0; p < profiles.size(); ++p) {
        result.append(inOrder[std::size_t(p)] ? detectors[std::size_t(p)].finish()
                                              : normalisedRuns(input, profiles[p]));
    }
    return result;
}

} // namespace InsightMath
