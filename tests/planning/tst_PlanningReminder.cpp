/*
 * Drives the planning store's daily meter reading reminder over a real session bus. Each test
 * writes a planning file, loads a store from it and then looks at the due time, the reminder
 * message or the notices that reached the server. Where the due instant matters, the store gets a
 * shifted clock, and it must get it before load(), because loading already arms the timer. Whether
 * notifications work is decided by the lifetime of the local server object.
 */
#include "PlanningFixtures.h"
#include "planning/PlanningStore.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopNotifications.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/NotificationServer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QString notificationsOff = QStringLiteral("Mitteilungen für Enlumo sind deaktiviert. Bitte in den "
                                                "Mitteilungseinstellungen dieses Rechners erlauben.");

// A planning file with the reminder as given, already migrated.
void writePlanningFile(bool reminder, int hour, int minute)
{
    // Migrating here keeps load() from doing it, so the store under test starts without rewriting
    // the file or making a backup.
    PlanningConfig config = PlanningConfig::read(PlanningFixtures::fileBytes());
    config.applyConfirmedPlantRatings();
    config.reminderEnabled = reminder;
    config.reminderHour = hour;
    config.reminderMinute = minute;
    AtomicFile::write(Paths::dataDirectory() + QStringLiteral("/planning.json"), config.encoded());
}

// The real clock, moved so that `instant` is `ms` away.
ReminderTimer::Clock clockBefore(const QDateTime& instant, qint64 ms)
{
    // The offset is fixed once, so the returned clock keeps running at normal speed. With an
    // instant of 07:30:00 and 2000 ms it starts at 07:29:58 and reaches the instant after two real
    // seconds.
    const qint64 offset = QDateTime::currentDateTimeUtc().msecsTo(instant) - ms;
    return [offset] { return QDateTime::currentDateTimeUtc().addMSecs(offset); };
}

QDateTime nextAt(int hour, int minute)
{
    // Works from the real clock, not from a clock given to a store.
    return ReminderTimer::nextFiring(QDateTime::currentDateTimeUtc(), hour, minute);
}

// Changes its own copy; the store sees nothing of it until the result goes through setConfig().
PlanningConfig withReminder(PlanningConfig config, bool on, int hour = 8, int minute = 0)
{
    config.reminderEnabled = on;
    config.reminderHour = hour;
    config.reminderMinute = minute;
    return config;
}

} // namespace

// Runs on a session bus of its own (with-session-bus); the notification
// server is there only while a test runs one.
class PlanningReminderTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void theArmedReminderPostsOnceAndArmsTheNextDay()
    {
        NotificationServer server;
        QVERIFY(server.running());
        writePlanningFile(true, 7, 30);
        const QDateTime due = nextAt(7, 30);
        PlanningStore store;
        // Has to come before load(), which computes the due time and starts waiting for it.
        store.setClock(clockBefore(due, 2000));
        TestSupport::wait(store.load());
        // Armed at start, from the saved configuration.
        QCOMPARE(store.reminderDue(), due);
        QCOMPARE(store.reminderMessage(), QString());
        QVERIFY(server.notices().isEmpty());

        // The notice is due about two seconds after the clock was made; the rest of the eight
        // seconds is slack for a slow machine.
        QVERIFY(server.waitForNotices(1, 8000));
        const QJsonObject notice = server.notices().first();
        QCOMPARE(notice[u"summary"].toString(), QStringLiteral("Enlumo · Zähler ablesen"));
        QCOMPARE(notice[u"body"].toString(),
                 QStringLiteral("Ferraris-Zähler prüfen und den heutigen Stand unter Zählerstände eintragen. "
                                "Sinkende Stände bei Einspeisung sind zulässig."));
        QCOMPARE(notice[u"app_name"].toString(), QStringLiteral("Enlumo"));
        QCOMPARE(notice[u"actions"].toArray(), QJsonArray());
        QCOMPARE(notice[u"hints"].toArray(), QJsonArray());
        // Counted from the due instant, because the store's clock has passed it while the real one
        // normally has not: nextAt(7, 30) would still give the old instant.
        QCOMPARE(store.reminderDue(), ReminderTimer::nextFiring(due, 7, 30));
        // Polled while the event loop runs, since the server can have the notice before this side
        // has finished posting it.
        QTRY_VERIFY(DesktopNotifications::posted(QStringLiteral("enlumo.manual-meter")));
        // Leaves time for a second notice to arrive; without the pause the count of one would
        // prove little.
        QTest::qWait(500);
        QCOMPARE(server.notices().size(), 1);
        QCOMPARE(store.reminderMessage(), QString());
    }

    void savingMovesOrRemovesTheReminder()
    {
        // Needed although no notice is expected: without a server the store reports notifications
        // as off and has no due time.
        NotificationServer server;
        writePlanningFile(false, 8, 0);
        PlanningStore store;
        TestSupport::wait(store.load());
        QCOMPARE(store.reminderDue(), std::nullopt);

        // The new time takes effect through save(), which schedules again from the current
        // configuration.
        store.setConfig(withReminder(store.config(), true, 6, 45));
        QVERIFY(TestSupport::wait(store.save()));
        QCOMPARE(store.reminderDue(), nextAt(6, 45));

        store.setConfig(withReminder(store.config(), false));
        QVERIFY(TestSupport::wait(store.save()));
        QCOMPARE(store.reminderDue(), std::nullopt);
        QCOMPARE(store.reminderMessage(), QString());
    }

    void noReminderWhileItIsOff()
    {
        NotificationServer server;
        writePlanningFile(false, 8, 0);
        PlanningStore store;
        // Eight o'clock comes 500 ms after this, so the 800 ms wait below runs past it and a
        // wrongly armed timer would have fired.
        store.setClock(clockBefore(nextAt(8, 0), 500));
        TestSupport::wait(store.load());
        TestSupport::wait(store.refreshReminderStatus());
        QCOMPARE(store.reminderMessage(), QString());
        QTest::qWait(800);
        QVERIFY(server.notices().isEmpty());
    }

    void theLastSchedulingDecides()
    {
        NotificationServer server;
        writePlanningFile(false, 8, 0);
        PlanningStore store;
        TestSupport::wait(store.load());
        // The first waits for the bus while the second switches off.
        store.setConfig(withReminder(store.config(), true));
        // A QCoro task starts running at the call, so this one has already read the enabled
        // reminder when the configuration changes below.
        QCoro::Task<void> on = store.scheduleReminder();
        store.setConfig(withReminder(store.config(), false));
        QCoro::Task<void> off = store.scheduleReminder();
        // Both tasks are awaited, whichever ends first, so that a late finish of the first would
        // show up in the due time.
        TestSupport::wait(std::move(off));
        TestSupport::wait(std::move(on));
        QCOMPARE(store.reminderDue(), std::nullopt);
    }

    void withoutAServerNotificationsCountAsOff()
    {
        // No server is created in this test, so nobody on the bus answers for notifications.
        writePlanningFile(true, 8, 0);
        PlanningStore store;
        TestSupport::wait(store.load());
        QCOMPARE(store.reminderMessage(), notificationsOff);
        QCOMPARE(store.reminderDue(), std::nullopt);

        store.setConfig(withReminder(store.config(), true, 9, 0));
        QVERIFY(TestSupport::wait(store.save()));
        // Saving succeeds all the same: the reminder problem has its own message and does not
        // touch the one about the file.
        QCOMPARE(store.message(), QStringLiteral("Planung gespeichert."));
        QCOMPARE(store.reminderMessage(), notificationsOff);
        QCOMPARE(store.reminderDue(), std::nullopt);

        TestSupport::wait(store.refreshReminderStatus());
        QCOMPARE(store.reminderMessage(), notificationsOff);
        // Not saved on purpose: the refresh goes by the configuration in memory and drops the
        // warning once the reminder is off there.
        store.setConfig(withReminder(store.config(), false));
        TestSupport::wait(store.refreshReminderStatus());
        QCOMPARE(store.reminderMessage(), QString());
    }

    void anyOtherBusErrorIsReported()
    {
        NotificationServer server({QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                   QStringLiteral("Mitteilungen gesperrt")});
        writePlanningFile(true, 8, 0);
        PlanningStore store;
        TestSupport::wait(store.load());
        // The text of the bus error ends up in the message, its error name does not.
        QCOMPARE(store.reminderMessage(),
                 QStringLiteral("Ableseerinnerung konnte nicht eingerichtet werden: Mitteilungen gesperrt"));
        QCOMPARE(store.reminderDue(), std::nullopt);
        // The permission check reports only a missing server.
        TestSupport::wait(store.refreshReminderStatus());
        QCOMPARE(store.reminderMessage(), QString());
    }

    void aServerThatLeavesMeansTheNoticeIsNotShown()
    {
        // Held by pointer so that it can leave the bus in the middle of the test.
        auto server = std::make_unique<NotificationServer>();
        writePlanningFile(true, 7, 0);
        const QDateTime due = nextAt(7, 0);
        PlanningStore store;
        // Three seconds leave room to load and to remove the server before the reminder fires.
        store.setClock(clockBefore(due, 3000));
        TestSupport::wait(store.load());
        QCOMPARE(store.reminderDue(), due);
        server.reset();
        // Must be in place before the reminder fires, as wait() counts just the signals that come
        // after it starts.
        QSignalSpy message(&store, &PlanningStore::reminderMessageChanged);
        QVERIFY(message.wait(8000));
        QCOMPARE(store.reminderMessage(), notificationsOff);
        // Still armed for the next day: the server may be back by then.
        QCOMPARE(store.reminderDue(), ReminderTimer::nextFiring(due, 7, 0));
    }
};

ENLUMO_TEST(PlanningReminderTest)
#include "tst_PlanningReminder.moc"
