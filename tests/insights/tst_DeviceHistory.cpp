/*
 * Checks how DeviceHistory::summary turns per-device daily records, a device selection and a
 * moment in time into one entry per Brussels day, oldest first and ending with the day of that
 * moment. Small builders make the input, and the entries are compared by energy, coverage, device
 * counts and segment number. Coverage is the covered time divided by the time the selected devices
 * could have had, so the expected numbers depend on the day length and on how much of today has
 * passed. Fixed moments keep the results independent of the real clock.
 */
#include "core/Dates.h"
#include "insights/DeviceHistory.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <limits>

namespace {

// Takes wall-clock time in Dates::timeZone(), so when the clocks change between two results, the
// elapsed time differs from the difference of the clock readings.
QDateTime brussels(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Dates::timeZone());
}

// kWh and seconds are both doubles, so swapping them compiles without complaint; energy comes
// first.
DeviceDay row(const QString& device, const QString& day, double kWh, double seconds)
{
    return DeviceDay{device, day, kWh, seconds};
}

// One joined string lets a single comparison check the number, the order and the dates of the
// entries.
QString keys(const QList<DeviceHistoryDay>& days)
{
    QStringList result;
    for (const DeviceHistoryDay& day : days)
        result << Dates::key(day.date);
    return result.join(QLatin1Char(' '));
}

} // namespace

class DeviceHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    // The week around the end of summer time: every day starts at Brussels
    // midnight, the long Sunday has 25 hours, today ends at now.
    void summaryOverAutumnChangeWeek()
    {
        const QDateTime now = brussels(2026, 10, 28, 12);
        const QList<DeviceDay> days{
            row("Tapo:1", "2026-10-24", 1.0, 86400),
            row("Tapo:1", "2026-10-25", 2.0, 86400),
            row("Tapo:1", "2026-10-26", 0.5, 86400),
            row("Tapo:1", "2026-10-28", 0.25, 21600),
        };
        // No count is passed, so this also fixes the default of seven days, three of which have no
        // record.
        const auto summary = DeviceHistory::summary(days, {"Tapo:1"}, now);
        QCOMPARE(keys(summary),
                 "2026-10-22 2026-10-23 2026-10-24 2026-10-25 2026-10-26 2026-10-27 2026-10-28");
        for (const DeviceHistoryDay& day : summary) {
            QCOMPARE(day.date.toTimeZone(Dates::timeZone()).time(), QTime(0, 0));
            QCOMPARE(day.selectedDevices, 1);
        }
        // Before the change Brussels is two hours ahead of UTC, after it one.
        QCOMPARE(Dates::internetDateTime(summary[3].date), "2026-10-24T22:00:00.000Z");
        QCOMPARE(Dates::internetDateTime(summary[4].date), "2026-10-25T23:00:00.000Z");

        QCOMPARE(summary[2].coverage, 1.0);
        // 25 hours are 90000 seconds, so 86400 covered seconds fill only 0.96 of this Sunday,
        // while the same amount fills the Saturday before it.
        QCOMPARE(summary[3].coverage, 86400.0 / 90000.0);
        QCOMPARE(summary[3].kWh, 2.0);
        // A day without records has no energy value instead of 0, which keeps "nothing measured"
        // apart from "nothing used".
        QCOMPARE(summary[5].kWh, std::nullopt);
        QCOMPARE(summary[5].coverage, 0.0);
        QCOMPARE(summary[5].observedDevices, 0);
        // 6 of the 12 hours since midnight.
        QCOMPARE(summary[6].coverage, 0.5);
        QCOMPARE(summary[6].kWh, 0.25);

        QList<int> segments;
        for (const DeviceHistoryDay& day : summary)
            segments << day.segment;
        // Days before the first data get 0. The run from the 24th to the 26th is 1, the empty 27th
        // keeps that number, and the data on the 28th opens run 2.
        QCOMPARE(segments, (QList<int>{0, 0, 1, 1, 1, 1, 2}));
    }

    void springChangeDayHasTwentyThreeHours()
    {
        // 82800 seconds are 23 hours, the full length of this day; measured against 24 hours the
        // coverage would be about 0.96.
        const auto summary =
            DeviceHistory::summary({row("a", "2026-03-29", 1, 82800)}, {"a"}, brussels(2026, 3, 30, 6), 2);
        QCOMPARE(keys(summary), "2026-03-29 2026-03-30");
        QCOMPARE(summary[0].coverage, 1.0);
    }

    void partialTodaySumsSelectedDevices()
    {
        const QDateTime now = brussels(2026, 6, 10, 12);
        const QList<DeviceDay> days{
            row("a", "2026-06-10", 1.2, 43200), row("b", "2026-06-10", 0.3, 21600),
            row("other", "2026-06-10", 5.0, 43200), // not selected
        };
        const auto summary = DeviceHistory::summary(days, {"a", "b", "c"}, now, 1);
        QCOMPARE(summary.size(), 1);
        QCOMPARE(summary[0].date, brussels(2026, 6, 10));
        QVERIFY(summary[0].kWh);
        QCOMPARE(*summary[0].kWh, 1.5);
        // Three selected devices times 43200 seconds since midnight make 129600 possible seconds.
        // Device c has no record but still counts here, so 43200 + 21600 covered seconds give 0.5.
        QCOMPARE(summary[0].coverage, 64800.0 / 129600.0);
        QCOMPARE(summary[0].observedDevices, 2);
        QCOMPARE(summary[0].selectedDevices, 3);
        QCOMPARE(summary[0].segment, 1);
    }

    void coveredTimeCountsOnlyUpToNow()
    {
        // Samples after now (a clock ahead) claim a whole day by 06:00.
        const auto early =
            DeviceHistory::summary({row("a", "2026-06-10", 0.4, 86400)}, {"a"}, brussels(2026, 6, 10, 6), 1);
        // Only 21600 seconds have passed by 06:00, so the claimed 86400 are capped and coverage
        // stays at 1.
        QCOMPARE(early[0].coverage, 1.0);

        // Two records of one device count as one observed device.
        const auto twice =
            DeviceHistory::summary({row("a", "2026-06-10", 0.4, 3600), row("a", "2026-06-10", 0.1, 3600)},
                                   {"a", "b"}, brussels(2026, 6, 10, 6), 1);
        QCOMPARE(twice[0].observedDevices, 1);
        // Both records add up to 7200 seconds, over two devices times 21600 possible seconds.
        QCOMPARE(twice[0].coverage, 7200.0 / 43200.0);

        // At midnight today has no possible time yet.
        const auto midnight =
            DeviceHistory::summary({row("a", "2026-06-10", 0.4, 3600)}, {"a"}, brussels(2026, 6, 10), 1);
        // With zero possible seconds coverage must be 0 and not the result of a division by zero;
        // the energy is still reported.
        QCOMPARE(midnight[0].kWh, 0.4);
        QCOMPARE(midnight[0].coverage, 0.0);
    }

    // Each row spoils one of the two values and leaves the other usable, so a single bad value
    // must be enough to drop the record.
    void unusableRecordsAreLeftOut_data()
    {
        QTest::addColumn<double>("kWh");
        QTest::addColumn<double>("seconds");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("no covered time") << 1.0 << 0.0;
        QTest::newRow("negative time") << 1.0 << -60.0;
        QTest::newRow("time not a number") << 1.0 << nan;
        QTest::newRow("endless time") << 1.0 << infinity;
        QTest::newRow("negative energy") << -0.1 << 3600.0;
        QTest::newRow("energy not a number") << nan << 3600.0;
        QTest::newRow("endless energy") << infinity << 3600.0;
    }
    void unusableRecordsAreLeftOut()
    {
        QFETCH(double, kWh);
        QFETCH(double, seconds);
        // A count of 2 puts 9 June, the day of the record, at index 0 and today at index 1.
        const auto summary = DeviceHistory::summary({row("a", "2026-06-09", kWh, seconds)}, {"a"},
                                                    brussels(2026, 6, 10, 12), 2);
        QCOMPARE(summary[0].kWh, std::nullopt);
        QCOMPARE(summary[0].coverage, 0.0);
        QCOMPARE(summary[0].segment, 0);
    }

    void segmentsNumberRunsOfDaysWithData()
    {
        QList<DeviceDay> days;
        // Pads the day to two digits, as day 4 must give the key 2026-06-04. The 6th is left out
        // to split the data into two runs.
        for (int day : {4, 5, 7, 8, 9, 10})
            days << row("a", QStringLiteral("2026-06-%1").arg(day, 2, 10, QLatin1Char('0')), 1, 3600);
        const auto summary = DeviceHistory::summary(days, {"a"}, brussels(2026, 6, 10, 23, 59));
        QList<int> segments;
        for (const DeviceHistoryDay& day : summary)
            segments << day.segment;
        QCOMPARE(segments, (QList<int>{1, 1, 1, 2, 2, 2, 2}));
        QCOMPARE(summary[2].kWh, std::nullopt);
    }

    void countAndSelectionEdges()
    {
        const QDateTime now = brussels(2026, 6, 10, 12);
        const QList<DeviceDay> days{row("a", "2026-06-10", 1, 3600)};
        // A count of zero or less gives an empty list, not the default length.
        QVERIFY(DeviceHistory::summary(days, {"a"}, now, 0).isEmpty());
        QVERIFY(DeviceHistory::summary(days, {"a"}, now, -3).isEmpty());
        QCOMPARE(keys(DeviceHistory::summary(days, {"a"}, now, 1)), "2026-06-10");

        // An empty selection means no devices, not all of them: the days are still listed, but the
        // record of device a is ignored.
        for (const DeviceHistoryDay& day : DeviceHistory::summary(days, {}, now)) {
            QCOMPARE(day.kWh, std::nullopt);
            QCOMPARE(day.coverage, 0.0);
            QCOMPARE(day.observedDevices, 0);
            QCOMPARE(day.selectedDevices, 0);
            QCOMPARE(day.segment, 0);
        }
    }

    // Late evening in Brussels is already the next day in UTC and Auckland.
    void todayIsTheBrusselsDayOfNow()
    {
        // Passed in UTC so that the summary has to convert to Brussels itself, both to pick the
        // day and to measure the 23.5 hours since midnight.
        const QDateTime now = brussels(2026, 1, 15, 23, 30).toUTC();
        const auto summary = DeviceHistory::summary({row("a", "2026-01-15", 1, 3600)}, {"a"}, now, 1);
        QCOMPARE(keys(summary), "2026-01-15");
        QCOMPARE(summary[0].kWh, 1.0);
        QCOMPARE(summary[0].coverage, 3600.0 / (23.5 * 3600));
    }
};

// The class is defined in a .cpp file with Q_OBJECT, so the .moc include must stay below it.
ENLUMO_TEST(DeviceHistoryTest)
#include "tst_DeviceHistory.moc"
