// The energy of one activity window over a year of one-minute samples of five
// devices, beside a bare loop over the same samples measured in the same run.
// Prints its figures; asserts nothing. Meaningful in an optimised build.

#include "insights/InsightMath.h"
#include "planning/PlanningMath.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr int deviceCount = 5;
constexpr qint64 minutes = 365 * 24 * 60;

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The best of three runs, in this thread's processor time.
double milliseconds(const std::function<void()>& work)
{
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        const double start = threadMilliseconds();
        work();
        const double spent = threadMilliseconds() - start;
        best = i == 0 ? spent : std::min(best, spent);
    }
    return best;
}

QList<DeviceSample> year(const QStringList& devices)
{
    const qint64 start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    QList<DeviceSample> samples;
    samples.reserve(deviceCount * minutes);
    for (qint64 minute = 0; minute < minutes; ++minute) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(start + minute * 60000, Qt::UTC);
        for (int d = 0; d < deviceCount; ++d) {
            const bool running = ((minute + d * 37) / 45) % 5 == 0;
            samples.append(DeviceSample{devices[d], at, running ? 400.0 + d * 30 : 3.0 + d, 180});
        }
    }
    return samples;
}

// The window's trapezoids of one device, nothing else: no sorting, no checks.
double bare(const QList<DeviceSample>& samples, const QString& device, qint64 from, qint64 to)
{
    const DeviceSample* previous = nullptr;
    qint64 previousMsecs = 0;
    double total = 0;
    for (const DeviceSample& sample : samples) {
        if (sample.device != device)
            continue;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        if (previous && previousMsecs >= from && msecs <= to)
            total += double(msecs - previousMsecs) / 1000 * (previous->watts + sample.watts) / 2 / 3600000;
        previous = &sample;
        previousMsecs = msecs;
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList devices;
    for (int d = 0; d < deviceCount; ++d)
        devices << QStringLiteral("Tapo:80221F%1").arg(d, 2, 10, QLatin1Char('0'));
    const QList<DeviceSample> samples = InsightMath::samples(year(devices));
    std::printf("%lld samples of %d devices over one year\n\n", static_cast<long long>(samples.size()),
                deviceCount);

    ActivityEdit edit;
    edit.device = devices[2];
    edit.start = QDateTime(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC);
    edit.end = edit.start.addDays(31);
    const qint64 from = edit.start.toMSecsSinceEpoch();
    const qint64 to = edit.end.toMSecsSinceEpoch();

    double checksum = 0;
    const double baseline = milliseconds([&] { checksum += bare(samples, edit.device, from, to); });
    ActivityEnergy energy;
    const double measured = milliseconds([&] { energy = PlanningMath::activity(edit, samples); });
    std::printf("%-34s %9.1f ms   %-22s %9.1f ms   %6.2fx (aim 3x)\n", "PlanningMath::activity, 31 days",
                measured, "bare loop", baseline, measured / baseline);
    std::printf("\n%.3f kWh over %.0f s (checksum %.3f)\n", energy.kWh, energy.seconds, checksum);
    return 0;
}
