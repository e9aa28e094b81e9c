/*
 * Checks a daily reminder that is set in Brussels wall clock time but calculated in UTC instants.
 * The table for nextFiring covers the pure calculation, including the two nights on which the
 * clocks change; the other tests arm a real timer. Those tests share one device: a clock whose
 * offset the test can change while the timer already uses it, to stand just before a firing time
 * or to jump ahead by days. Real time still passes, so they wait for the signal with a limit.
 */
#include "planning/ReminderTimer.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute).addMSecs(ms), Qt::UTC);
}

// The real clock moved by an offset the test sets.
struct MovedClock
{
    // Shared with the functions clock() returns, so a later change of the offset reaches a timer
    // that already holds its clock.
    std::shared_ptr<qint64> offsetMs = std::make_shared<qint64>(0);
    ReminderTimer::Clock clock() const
    {
        return [offset = offsetMs] { return QDateTime::currentDateTimeUtc().addMSecs(*offset); };
    }
    // Sets the clock `ms` before the instant.
    void before(const QDateTime& instant, qint64 ms) const
    {
        *offsetMs = QDateTime::currentDateTimeUtc().msecsTo(instant) - ms;
    }
};

} // namespace

class ReminderTimerTest : public QObject
{
    Q_OBJECT

private slots:
    void nextFiring_data()
    {
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("later today, summer") << utc(2024, 6, 1, 5, 0) << 8 << 0 << utc(2024, 6, 1, 6, 0);
        // The result lies strictly after the given instant, so a timer that asks again at the
        // moment of firing gets the next day.
        QTest::newRow("exactly at the time") << utc(2024, 6, 1, 6, 0) << 8 << 0 << utc(2024, 6, 2, 6, 0);
        QTest::newRow("just after the time") << utc(2024, 6, 1, 6, 0, 1) << 8 << 0 << utc(2024, 6, 2, 6, 0);
        QTest::newRow("winter") << utc(2024, 1, 15, 10, 0) << 7 << 30 << utc(2024, 1, 16, 6, 30);
        // 22:30 UTC is 00:30 on 2 June in Brussels: 00:15 has passed there, and the next one, on 3
        // June, is 22:15 UTC on 2 June.
        QTest::newRow("Brussels is already on the next day")
            << utc(2024, 6, 1, 22, 30) << 0 << 15 << utc(2024, 6, 2, 22, 15);
        QTest::newRow("midnight into the new year")
            << utc(2024, 12, 31, 23, 30) << 0 << 0 << utc(2025, 1, 1, 23, 0);
        // At 01:00 UTC the clocks jump from 02:00 to 03:00. 02:30 moves on by the missing hour to
        // 03:30, which is 01:30 UTC.
        QTest::newRow("spring: skipped 02:30 comes at 03:30")
            << utc(2024, 3, 30, 12, 0) << 2 << 30 << utc(2024, 3, 31, 1, 30);
        QTest::newRow("spring: skipped 02:00 comes at 03:00")
            << utc(2024, 3, 30, 12, 0) << 2 << 0 << utc(2024, 3, 31, 1, 0);
        QTest::newRow("spring: 03:00 exists") << utc(2024, 3, 30, 12, 0) << 3 << 0 << utc(2024, 3, 31, 1, 0);
        QTest::newRow("spring: an ordinary time")
            << utc(2024, 3, 30, 12, 0) << 7 << 30 << utc(2024, 3, 31, 5, 30);
        QTest::newRow("spring: after the shifted firing")
            << utc(2024, 3, 31, 1, 30) << 2 << 30 << utc(2024, 4, 1, 0, 30);
        QTest::newRow("autumn: repeated 02:30, first time")
            << utc(2024, 10, 26, 12, 0) << 2 << 30 << utc(2024, 10, 27, 0, 30);
        // The second 02:30 of this night, at 01:30 UTC, does not count; the next firing is on the
        // 28th.
        QTest::newRow("autumn: not again at the repeat")
            << utc(2024, 10, 27, 0, 30) << 2 << 30 << utc(2024, 10, 28, 1, 30);
        QTest::newRow("autumn: repeated 02:00")
            << utc(2024, 10, 26, 12, 0) << 2 << 0 << utc(2024, 10, 27, 0, 0);
        QTest::newRow("autumn: an ordinary time")
            << utc(2024, 10, 26, 12, 0) << 7 << 30 << utc(2024, 10, 27, 6, 30);
    }
    void nextFiring()
    {
        QFETCH(QDateTime, after);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QDateTime, expected);
        QCOMPARE(ReminderTimer::nextFiring(after, hour, minute), expected);
    }

    void firesOnceAndArmsTheNextDay()
    {
        MovedClock moved;
        ReminderTimer timer;
        timer.setClock(moved.clock());
        const QDateTime due = ReminderTimer::nextFiring(QDateTime::currentDateTimeUtc(), 7, 30);
        // The due time is taken from real time first, then the clock is put one second before it,
        // which keeps the wait short.
        moved.before(due, 1000);
        QSignalSpy fired(&timer, &ReminderTimer::fired);
        timer.arm(7, 30);
        QCOMPARE(timer.due(), due);
        QVERIFY(fired.wait(6000));
        QCOMPARE(timer.due(), ReminderTimer::nextFiring(due, 7, 30));
        // Leaves time for an unwanted second signal before counting.
        QTest::qWait(300);
        QCOMPARE(fired.size(), 1);
    }

    void aLateWakeFiresOnce()
    {
        // Asleep over several firing times: one notice, then the next after waking.
        MovedClock moved;
        ReminderTimer timer;
        timer.setClock(moved.clock());
        const QDateTime due = ReminderTimer::nextFiring(QDateTime::currentDateTimeUtc(), 8, 0);
        moved.before(due, 1000);
        QSignalSpy fired(&timer, &ReminderTimer::fired);
        timer.arm(8, 0);
        *moved.offsetMs += qint64(3) * 24 * 3600 * 1000;
        QVERIFY(fired.wait(6000));
        QTest::qWait(300);
        QCOMPARE(fired.size(), 1);
        QVERIFY(*timer.due() > moved.clock()());
        // secsTo is negative while the due time lies ahead, so this asks for less than a day until
        // the next firing.
        QVERIFY(timer.due()->secsTo(moved.clock()()) > -24 * 3600);
    }

    void disarmedOrImpossibleTimesNeverFire()
    {
        MovedClock moved;
        ReminderTimer timer;
        timer.setClock(moved.clock());
        moved.before(ReminderTimer::nextFiring(QDateTime::currentDateTimeUtc(), 9, 0), 300);
        QSignalSpy fired(&timer, &ReminderTimer::fired);
        timer.arm(9, 0);
        timer.disarm();
        QCOMPARE(timer.due(), std::nullopt);
        // Hour 24 is refused and leaves no due time; it does not wrap round to midnight.
        timer.arm(24, 0);
        QCOMPARE(timer.due(), std::nullopt);
        // Waits past the 300 ms that were left until 09:00, when a timer still running would have
        // fired.
        QTest::qWait(600);
        QCOMPARE(fired.size(), 0);
    }
};

ENLUMO_TEST(ReminderTimerTest)
#include "tst_ReminderTimer.moc"
