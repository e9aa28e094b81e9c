// Ten synthetic years of daily rows and meter readings: how long the quality
// check takes next to a bare sort of the same rows and readings by day.
// Prints its figures; asserts nothing.

#include "core/Dates.h"
#include "recovery/QualityCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QDate firstDay(2015, 1, 1);
const QDate lastDay(2024, 12, 31);

// Rows in a shuffled order, with a missing plant value every 97 days.
QList<EnergyRow> rows()
{
    QList<EnergyRow> result;
    for (QDate d = firstDay; d <= lastDay; d = d.addDays(1)) {
        EnergyRow row;
        row.date = d;
        row.days = 1;
        if (d.toJulianDay() % 97 != 0)
            row.house = 9.5 + d.dayOfYear() % 11;
        if (d.toJulianDay() % 89 != 0)
            row.studio = 2.1 + d.dayOfYear() % 5;
        result.append(row);
    }
    for (qsizetype i = result.size() - 1; i > 0; --i)
        std::swap(result[i], result[(i * 7919) % (i + 1)]);
    return result;
}

// A reading nearly every day, skipping every 13th, with an outlier now and then.
QList<MeterReading> readings()
{
    QList<MeterReading> result;
    double value = 10000;
    for (QDate d = firstDay; d <= lastDay; d = d.addDays(1)) {
        if (d.toJulianDay() % 13 == 0)
            continue;
        value += (d.toJulianDay() % 211 == 0) ? 180 : 4 + d.dayOfWeek();
        MeterReading reading;
        reading.day = Dates::key(d);
        reading.value = value;
        result.append(reading);
    }
    std::reverse(result.begin(), result.end());
    return result;
}

double best(int runs, const std::function<void()>& work)
{
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QList<EnergyRow> allRows = rows();
    const QList<MeterReading> allReadings = readings();
    const QDateTime today = Dates::startOfDay(lastDay.addDays(1));

    qsizetype found = 0;
    const double check = best(15, [&] { found = QualityCheck::findings(allRows, allReadings, 30, today).size(); });
    const double sort = best(15, [&] {
        QList<EnergyRow> sortedRows = allRows;
        std::stable_sort(sortedRows.begin(), sortedRows.end(),
                         [](const EnergyRow& a, const EnergyRow& b) { return a.date < b.date; });
        QList<MeterReading> sortedReadings = allReadings;
        std::stable_sort(sortedReadings.begin(), sortedReadings.end(),
                         [](const MeterReading& a, const MeterReading& b) { return a.day < b.day; });
    });
    std::printf("rows %lld, readings %lld, findings %lld\n", qlonglong(allRows.size()),
                qlonglong(allReadings.size()), qlonglong(found));
    std::printf("quality check   %8.2f ms\n", check);
    std::printf("bare sort       %8.2f ms\n", sort);
    std::printf("ratio           %8.1f x (aim: at most 20 x)\n", check / sort);
    return 0;
}
