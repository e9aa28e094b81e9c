/*
 * Drives a widget's schedule with a manual clock and its reload watcher with real files. A reread
 * builds a timeline, announces its first entry at once and leaves two timers, one for the second
 * entry and one for the next read. The tests count the change signals just before and exactly at
 * each due time, and check that replacing the marker file is noticed each time.
 */
#include "ManualClock.h"
#include "SnapshotFiles.h"
#include "platform/AtomicFile.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "widget/ReloadWatcher.h"
#include "widget/WidgetSchedule.h"

#include <QSignalSpy>
#include <QTest>

// Each placed widget follows its timeline on its own timers; the marker's
// replacement makes it read at once.
class WidgetScheduleTest : public QObject
{
    Q_OBJECT

    const QDateTime m_start = SnapshotFiles::at("2025-03-14T12:00:00Z");

private slots:
    void init() { TestSupport::useFreshHome(); }

    void theSecondEntryAndTheReloadComeOnTheirTimers()
    {
        ManualClock clock(m_start);
        SnapshotFiles::write(SnapshotFiles::full(m_start.addSecs(-30)));
        WidgetSchedule schedule(clock);
        // Attached before reread(), because the first entry is announced during that call.
        QSignalSpy changed(&schedule, &WidgetSchedule::entryChanged);
        schedule.reread();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(schedule.entry().date, m_start);
        QVERIFY(schedule.entry().snapshot->fresh(schedule.entry().date));

        // 179 s and then 1 s enclose the due time: nothing may happen early, and the entry must
        // change at exactly 180 s.
        clock.advance(179);
        QCOMPARE(changed.size(), 1);
        clock.advance(1);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(schedule.entry().date, m_start.addSecs(180));
        // The same snapshot is now 30 + 180 = 210 s old and no longer fresh.
        QVERIFY(!schedule.entry().snapshot->fresh(schedule.entry().date));

        // Nothing is read between the entries: a new file waits for the reload date.
        PowerSnapshot newer = SnapshotFiles::full(m_start.addSecs(600));
        // A power of its own makes the new file recognisable once it has been read.
        newer.pvWatts = 4100;
        SnapshotFiles::write(newer);
        // 180 + 719 = 899 s, one second before the reload date.
        clock.advance(719);
        QCOMPARE(changed.size(), 2);
        clock.advance(1);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(schedule.entry().date, m_start.addSecs(900));
        QCOMPARE(schedule.entry().snapshot->pvWatts, 4100.0);
        // The new timeline in turn: its second entry and its reload.
        clock.advance(180);
        QCOMPARE(changed.size(), 4);
        QCOMPARE(schedule.entry().date, m_start.addSecs(1080));
    }

    void aRereadReplacesTheTimersOfTheOldTimeline()
    {
        ManualClock clock(m_start);
        WidgetSchedule schedule(clock);
        schedule.reread();
        clock.advance(100);
        schedule.reread();
        // Two timers, not four: the first timeline's, due at 180 and 900 s, are gone and the new
        // ones stand at 280 and 1000 s.
        QCOMPARE(clock.pending(), 2);
        // Attached after the second reread so that its own announcement is not counted.
        QSignalSpy changed(&schedule, &WidgetSchedule::entryChanged);
        clock.advance(80); // the first timeline's second entry would be now
        QCOMPARE(changed.size(), 0);
        // 100 + 80 + 100 = 280 s, the second entry of the new timeline.
        clock.advance(100);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(schedule.entry().date, m_start.addSecs(100 + 180));
    }

    // The application replaces the marker by a rename, more than once.
    void replacingTheMarkerAsksForAReadEachTime()
    {
        const QString container = SnapshotFiles::container();
        ReloadWatcher watcher(container);
        QSignalSpy reload(&watcher, &ReloadWatcher::reloadRequested);
        AtomicFile::write(watcher.markerPath(), "2025-03-14T12:00:00.000Z");
        QVERIFY(reload.wait(10000));
        // Each rename puts a different file under the same path. A watcher tied to the first file
        // would report one change and miss the later ones, hence three writes in a row.
        AtomicFile::write(watcher.markerPath(), "2025-03-14T12:05:00.000Z");
        // At least 2, since one replacement may be reported more than once.
        QTRY_VERIFY_WITH_TIMEOUT(reload.size() >= 2, 10000);
        AtomicFile::write(watcher.markerPath(), "2025-03-14T12:10:00.000Z");
        QTRY_VERIFY_WITH_TIMEOUT(reload.size() >= 3, 10000);
    }

    void aContainerMadeLaterIsWatchedToo()
    {
        ReloadWatcher watcher(Paths::groupContainer());
        QSignalSpy reload(&watcher, &ReloadWatcher::reloadRequested);
        // Called for its effect: the folder appears only now, after the watcher was given its
        // path.
        SnapshotFiles::container();
        AtomicFile::write(watcher.markerPath(), "2025-03-14T12:00:00.000Z");
        QTRY_VERIFY_WITH_TIMEOUT(reload.size() >= 1, 10000);
    }
};

ENLUMO_TEST(WidgetScheduleTest)
#include "tst_WidgetSchedule.moc"
