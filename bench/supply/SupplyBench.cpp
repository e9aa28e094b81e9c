// The supply-cost calculation over the longest period it accepts, under the
// built-in template with daily readings, beside a bare loop over the same
// days and components; and the completed-months report in its worst case,
// beside one calculation of the whole period. Prints its figures; asserts
// nothing. Meaningful in an optimised build.

#include "core/Dates.h"
#include "supply/TariffMath.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

const QDate start(2026, 7, 1);
constexpr int days = 3659;

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double once(const std::function<void()>& work)
{
    const double begin = threadMilliseconds();
    work();
    return threadMilliseconds() - begin;
}

// The best of three runs, in this thread's processor time.
double milliseconds(const std::function<void()>& work)
{
    return std::min({once(work), once(work), once(work)});
}

// The template, active, its sections stretched over the whole period, with
// the 2026 weights repeated for every year.
SupplyConfig config()
{
    const QString end = Dates::key(start.addDays(days));
    SupplyContract contract = SupplyContract::cociter(
        {start, 8.0, QStringLiteral("https://lieferant.test/"), QString(64, QLatin1Char('0'))});
    contract.active = true;
    contract.until = end;
    for (SupplyComponent& part : contract.components) {
        if (part.until != QStringLiteral("2026-08-01"))
            part.until = end;
    }
    SupplyConfig result;
    const QMap<QString, double> year = SupplyConfig::defaultWeights();
    for (int y = 2026; y <= 2036; ++y) {
        for (auto it = year.cbegin(); it != year.cend(); ++it)
            result.weights.insert(QString::number(y) + it.key().mid(4), it.value());
    }
    result.contracts = {contract};
    return result;
}

QList<MeterReading> dailyReadings()
{
    QList<MeterReading> readings;
    double value = 10000;
    for (int i = 0; i <= days; ++i) {
        readings.append({Dates::key(start.addDays(i)), value, QString(), false});
        value += 5 + (i * 7) % 11;
    }
    return readings;
}

// Only the first month has its BELIX value: every longer range fails.
QList<SupplyIndex> firstMonthOnly()
{
    return {{QStringLiteral("2026-07"), 90.0, QStringLiteral("Bench"), QStringLiteral("2026-08-02"), true}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const SupplyConfig supply = config();
    const QList<MeterReading> readings = dailyReadings();
    const QList<SupplyIndex> indexes = firstMonthOnly();
    const QString from = Dates::key(start);
    const QString to = Dates::key(start.addDays(days));

    // Bare: share × a fixed price over the same days and components.
    std::vector<double> shares(days);
    for (int i = 0; i < days; ++i)
        shares[std::size_t(i)] = readings[i + 1].value - readings[i].value;
    const int components = int(supply.contracts[0].components.size());
    volatile double sink = 0;
    const double bare = milliseconds([&] {
        double sum = 0;
        for (int i = 0; i < days; ++i) {
            for (int c = 0; c < components; ++c)
                sum += shares[std::size_t(i)] * (0.1 + c * 0.01);
        }
        sink = sum;
    });
    std::printf("bare loop over %d days × %d components: %.3f ms\n", days, components, bare);

    for (SupplyAllocation method : SupplyAllocations::all()) {
        std::size_t lines = 0;
        const double priced = milliseconds([&] {
            lines =
                std::size_t(TariffMath::calculate(from, to, readings, supply, indexes, method, std::nullopt)
                                .lines.size());
        });
        std::printf("calculate, %s: %.3f ms (%zu lines), %.1f× the bare loop\n",
                    qPrintable(SupplyAllocations::rawValue(method)), priced, lines, priced / bare);
    }

    const double whole = milliseconds([&] {
        TariffMath::calculate(from, to, readings, supply, indexes, SupplyAllocation::profile, std::nullopt);
    });
    int tries = 0;
    for (QDate end = QDate(start.year(), start.month(), 1).addMonths(1); end < start.addDays(days);
         end = end.addMonths(1))
        ++tries;
    ++tries;
    std::optional<QString> through;
    const double report = milliseconds([&] {
        through = TariffMath::completed(from, to, readings, supply, indexes, SupplyAllocation::profile,
                                        QStringLiteral("2037-01-01"))
                      .through;
    });
    std::printf("completed, worst case: %.3f ms through %s; one calculation of the whole period: %.3f ms; "
                "ratio %.1f for %d candidate ends\n",
                report, qPrintable(through.value_or(QStringLiteral("—"))), whole, report / whole, tries);
    (void)sink;
    return 0;
}
