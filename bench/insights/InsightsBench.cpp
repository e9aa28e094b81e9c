// A year of one-minute samples of ten devices through every stage of the
// device analysis, each beside a bare baseline measured in the same run, in
// this thread's processor time. Prints its figures; asserts nothing.
// Meaningful in an optimised build.

#include "insights/InsightDayCache.h"
#include "insights/InsightMath.h"

#include <QCoreApplication>
#include <algorithm>
#include <bit>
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

// The best of five runs: on a shared machine a run is slowed at random,
// never sped up.
double milliseconds(const std::function<void()>& work)
{
    double best = once(work);
    for (int run = 1; run < 5; ++run)
        best = std::min(best, once(work));
    return best;
}

// The bare loop measured several times over the run, its fastest the baseline.
struct Baseline
{
    std::vector<double> times;
    double best() const { return *std::min_element(times.cbegin(), times.cend()); }
    double median() const
    {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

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

// The same records with the same bits.
bool identical(const QList<DeviceDay>& a, const QList<DeviceDay>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].device != b[i].device || a[i].day != b[i].day ||
            std::bit_cast<quint64>(a[i].kWh) != std::bit_cast<quint64>(b[i].kWh) ||
            std::bit_cast<quint64>(a[i].seconds) != std::bit_cast<quint64>(b[i].seconds))
            return false;
    }
    return true;
}

bool identical(const QList<DeviceRun>& a, const QList<DeviceRun>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].device != b[i].device || a[i].start != b[i].start || a[i].end != b[i].end ||
            std::bit_cast<quint64>(a[i].kWh) != std::bit_cast<quint64>(b[i].kWh) ||
            a[i].status != b[i].status)
            return false;
    }
    return true;
}

void row(const char* stage, double ms, const char* baseline, double baselineMs, double aim)
{
    std::printf("%-38s %10.2f ms   %-26s %9.1f ms   %6.3fx (aim %gx)\n", stage, ms, baseline, baselineMs,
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
    Baseline bare;
    const auto measureBare = [&] {
        bare.times.push_back(milliseconds([&] { checksum += bareTrapezoids(sorted, deviceOf); }));
    };

    measureBare();
    QList<DeviceDay> days;
    const double daily = milliseconds([&] { days = InsightMath::days(sorted); });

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
    const double already = milliseconds([&] { checksum += double(InsightMath::samples(sorted).size()); });

    measureBare();
    QList<DeviceProfile> profiles;
    for (const QString& device : devices)
        profiles.append(DeviceProfile(device, device));
    QList<QList<DeviceRun>> perProfile;
    const double detecting = milliseconds([&] { perProfile = InsightMath::runs(sorted, profiles); });
    QList<DeviceRun> runs;
    const double oneByOne = milliseconds([&] {
        runs.clear();
        for (const DeviceProfile& profile : profiles)
            runs += InsightMath::runs(sorted, profile);
    });
    QList<DeviceRun> walked;
    for (const QList<DeviceRun>& list : perProfile)
        walked += list;
    measureBare();

    // As the application runs it: one full update, then a new sample per
    // device between refreshes, the cache told (as the history scan tells
    // it) that the samples before them are unchanged, or left to compare.
    InsightDayCache cache;
    const double first = once([&] { checksum += double(cache.update(sorted).size()); });
    InsightDayCache comparing;
    comparing.update(sorted);
    QList<DeviceSample> growing = sorted;
    QList<DeviceDay> cached;
    QList<DeviceDay> compared;
    double append = 0;
    double appendCompared = 0;
    qint64 again = 0;
    for (int round = 1; round <= 5; ++round) {
        const qsizetype unchanged = growing.size();
        const QDateTime next = sorted.last().date.addSecs(60 * round);
        for (const QString& device : devices)
            growing.append(DeviceSample{device, next, 100, 180});
        const qint64 before = cache.recalculatedSamples();
        const double spent = once([&] { cached = cache.update(growing, unchanged); });
        append = round == 1 ? spent : std::min(append, spent);
        again = cache.recalculatedSamples() - before;
        const double spentComparing = once([&] { compared = comparing.update(growing); });
        appendCompared = round == 1 ? spentComparing : std::min(appendCompared, spentComparing);
    }
    QList<DeviceDay> full;
    const double fullAgain = milliseconds([&] { full = InsightMath::days(growing); });
    measureBare();

    std::printf("bare trapezoid loop: fastest %.1f ms, median %.1f ms of %d measurements over the run\n\n",
                bare.best(), bare.median(), int(bare.times.size()));
    row("days()", daily, "bare trapezoid loop", bare.best(), 3);
    row("samples() of device-ordered input", normalising, "stable_sort (device, time)", bareSort, 3);
    row("samples() of normalised input", already, "stable_sort (device, time)", bareSort, 3);
    row("runs() for every profile, one walk", detecting, "bare trapezoid loop", bare.best(), 3);
    row("runs() one profile at a time", oneByOne, "bare trapezoid loop", bare.best(), 5);
    std::printf("  same runs either way: %s\n", identical(walked, runs) ? "yes" : "NO");
    row("day cache, first update", first, "days()", fullAgain, 1);
    row("day cache, one new sample per device", append, "days()", fullAgain, 0.02);
    std::printf("  integrated again: %lld samples; same result as days(): %s\n",
                static_cast<long long>(again), identical(cached, full) ? "yes" : "NO");
    row("  the same, compared with the old ones", appendCompared, "days()", fullAgain, 1);
    std::printf("  same result as days(): %s\n", identical(compared, full) ? "yes" : "NO");

    std::printf("\n%lld days, %lld runs (checksum %.3f)\n", static_cast<long long>(days.size()),
                static_cast<long long>(runs.size()), checksum);
    return 0;
}
