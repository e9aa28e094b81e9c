// A year of one-minute samples of ten devices through every stage of the
// device analysis, each beside a bare baseline measured in the same run.
// Prints its figures; asserts nothing. Meaningful in an optimised build.

#include "insights/InsightDayCache.h"
#include "insights/InsightMath.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int deviceCount = 10;
constexpr qint64 minutes = 365 * 24 * 60;

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// In this thread's processor time, so that other work on the machine weighs less.
double once(const std::function<void()>& work)
{
    const double start = threadMilliseconds();
    work();
    return threadMilliseconds() - start;
}

// The best of three runs.
double milliseconds(const std::function<void()>& work)
{
    return std::min({once(work), once(work), once(work)});
}

// Appliance-like power: runs of a few hundred watts between idle stretches,
// and a missed reading now and then.
QList<DeviceSample> year(const QStringList& devices)
{
    const qint64 start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    QList<DeviceSample> samples;
    samples.reserve(deviceCount * minutes);
    for (qint64 minute = 0; minute < minutes; ++minute) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(start + minute * 60000, Qt::UTC);
        for (int d = 0; d < deviceCount; ++d) {
            if ((minute * 7 + d) % 997 == 0)
                continue;
            const bool running = ((minute + d * 37) / 45) % 5 == 0;
            samples.append(DeviceSample{devices[d], at, running ? 400.0 + d * 30 : 3.0 + d, 180});
        }
    }
    return samples;
}

// The trapezoids of every device's neighbouring samples, nothing else.
double bareTrapezoids(const QList<DeviceSample>& samples, const std::vector<int>& deviceOf)
{
    std::vector<qint64> lastTime(deviceCount, -1);
    std::vector<double> lastWatts(deviceCount, 0);
    double total = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const int d = deviceOf[std::size_t(i)];
        const qint64 msecs = samples[i].date.toMSecsSinceEpoch();
        if (lastTime[d] >= 0) {
            const double span = double(msecs - lastTime[d]) / 1000.0;
            if (span > 0 && span <= 180)
                total += span * (lastWatts[d] + samples[i].watts) / 2 / 3600000;
        }
        lastTime[d] = msecs;
        lastWatts[d] = samples[i].watts;
    }
    return total;
}

void row(const char* stage, double ms, const char* baseline, double baselineMs, double aim)
{
    std::printf("%-38s %10.1f ms   %-26s %9.1f ms   %6.2fx (aim %gx)\n", stage, ms, baseline, baselineMs,
                ms / baselineMs, aim);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList devices;
    for (int d = 0; d < deviceCount; ++d)
        devices << QStringLiteral("Tapo:80221F%1").arg(d, 2, 10, QLatin1Char('0'));

    const QList<DeviceSample> sorted = InsightMath::samples(year(devices));
    std::vector<int> deviceOf;
    deviceOf.reserve(std::size_t(sorted.size()));
    for (const DeviceSample& sample : sorted)
        deviceOf.push_back(int(devices.indexOf(sample.device)));
    std::printf("%lld samples of %d devices over one year\n\n", static_cast<long long>(sorted.size()),
                deviceCount);

    double checksum = 0;
    const double bare = milliseconds([&] { checksum += bareTrapezoids(sorted, deviceOf); });

    QList<DeviceDay> days;
    const double daily = milliseconds([&] { days = InsightMath::days(sorted); });
    row("days()", daily, "bare trapezoid loop", bare, 10);

    // One device after the other, as a history read folder by folder comes.
    QList<DeviceSample> byDevice = sorted;
    std::stable_sort(byDevice.begin(), byDevice.end(),
                     [](const DeviceSample& a, const DeviceSample& b) { return a.device < b.device; });
    std::vector<std::pair<QString, qint64>> keys;
    keys.reserve(std::size_t(byDevice.size()));
    for (const DeviceSample& sample : byDevice)
        keys.emplace_back(sample.device, sample.date.toMSecsSinceEpoch());
    const double bareSort = milliseconds([&] { std::stable_sort(keys.begin(), keys.end()); });
    QList<DeviceSample> normalised;
    const double normalising = milliseconds([&] { normalised = InsightMath::samples(byDevice); });
    row("samples() of device-ordered input", normalising, "stable_sort (device, time)", bareSort, 3);
    const double already = milliseconds([&] { checksum += double(InsightMath::samples(sorted).size()); });
    row("samples() of normalised input", already, "stable_sort (device, time)", bareSort, 3);

    QList<DeviceRun> runs;
    const double detecting = milliseconds([&] {
        runs.clear();
        for (const QString& device : devices)
            runs += InsightMath::runs(sorted, DeviceProfile(device, device));
    });
    row("runs() for every profile", detecting, "bare trapezoid loop", bare, 5);

    // As the application runs it: one full update, then a new sample per
    // device between refreshes.
    InsightDayCache cache;
    const double first = once([&] { checksum += double(cache.update(sorted).size()); });
    QList<DeviceSample> growing = sorted;
    QList<DeviceDay> cached;
    double append = 0;
    qint64 again = 0;
    for (int round = 1; round <= 3; ++round) {
        const QDateTime next = sorted.last().date.addSecs(60 * round);
        for (const QString& device : devices)
            growing.append(DeviceSample{device, next, 100, 180});
        const qint64 before = cache.recalculatedSamples();
        const double spent = once([&] { cached = cache.update(growing); });
        append = round == 1 ? spent : std::min(append, spent);
        again = cache.recalculatedSamples() - before;
    }
    const double fullAgain = milliseconds([&] { days = InsightMath::days(growing); });
    row("day cache, first update", first, "days()", fullAgain, 1);
    row("day cache, one new sample per device", append, "days()", fullAgain, 0.01);
    std::printf("  integrated again: %lld samples; same result as days(): %s\n",
                static_cast<long long>(again), cached == days ? "yes" : "NO");

    std::printf("\n%lld days, %lld runs (checksum %.3f)\n", static_cast<long long>(days.size()),
                static_cast<long long>(runs.size()), checksum);
    return 0;
}
