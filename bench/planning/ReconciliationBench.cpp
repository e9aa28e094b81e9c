// The balance comparison over ten years of daily rows, their readings every
// week and a year of device days of ten devices, as the page recomputes it
// on every change. Prints its figures; asserts nothing. Meaningful in an
// optimised build.

#include "core/Dates.h"
#include "planning/Reconciliation.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double once(const std::function<void()>& work)
{
    const double start = threadMilliseconds();
    work();
    return threadMilliseconds() - start;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QDate first(2016, 1, 1);
    const QDate last(2025, 12, 31);

    QList<EnergyRow> rows;
    QList<MeterReading> readings;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        EnergyRow row;
        row.date = day;
        row.house = 10;
        row.studio = 2;
        row.wallbox = 3;
        row.days = 1;
        rows.append(row);
        if (day.dayOfWeek() == Qt::Monday) {
            MeterReading reading;
            reading.day = Dates::key(day);
            reading.value = double(first.daysTo(day));
            readings.append(reading);
        }
    }
    QList<DeviceProfile> profiles;
    QList<DeviceDay> days;
    for (int device = 0; device < 10; ++device) {
        const QString id = QStringLiteral("Tapo:%1").arg(device);
        profiles.append(DeviceProfile(id, id));
        for (QDate day(2025, 1, 1); day <= last; day = day.addDays(1))
            days.append(DeviceDay{id, Dates::key(day), 1.5, 43200});
    }

    // The whole span, the last year, and a week.
    const QList<std::pair<QString, QString>> periods{
        {readings.first().day, readings.last().day},
        {readings[readings.size() - 53].day, readings.last().day},
        {readings[readings.size() - 2].day, readings.last().day}};
    std::printf("%lld rows, %lld readings, %lld device days\n", qint64(rows.size()), qint64(readings.size()),
                qint64(days.size()));
    for (const auto& period : periods) {
        const QString from = period.first;
        const QString to = period.second;
        double best = 1e9;
        std::optional<Reconciliation> result;
        for (int run = 0; run < 5; ++run)
            best = std::min(best, once([&] {
                                result = Reconciliation::between(from, to, readings, rows, profiles, days, {},
                                                                 std::nullopt);
                            }));
        std::printf("%s to %s: %.2f ms (devices %.1f kWh)\n", qPrintable(from), qPrintable(to), best,
                    result ? result->devices : 0.0);
    }
    return 0;
}
