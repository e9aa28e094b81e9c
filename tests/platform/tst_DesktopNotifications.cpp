/*
 * Posts desktop notifications with and without a notification server on the bus and checks the
 * reported permission, the call the server receives and the record of posted identifiers. A server
 * answers only while a test's NotificationServer object lives. Its absence is an ordinary answer
 * from permission() but an error from post(), while other bus errors are thrown by both. A failed
 * post leaves no record.
 */
#include "platform/DesktopNotifications.h"
#include "platform/Settings.h"
#include "support/Await.h"
#include "support/NotificationServer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QTest>

using Permission = DesktopNotifications::Permission;

namespace {

// The error a notification call ended with, or none.
std::optional<NotificationError> failure(QCoro::Task<void> task)
{
    // Only a NotificationError becomes a value; any other exception passes through and fails the
    // test.
    try {
        TestSupport::wait(std::move(task));
    } catch (const NotificationError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Runs on a session bus of its own (with-session-bus), where a notification
// server answers only while the test runs one.
class DesktopNotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function. The record of posted notices is kept in the
    // settings file, so without a fresh home "test.a" from one test could still be found by
    // another.
    void init() { TestSupport::useFreshHome(); }

    void noServerMeansNotGranted()
    {
        QCOMPARE(TestSupport::wait(DesktopNotifications::permission()), Permission::notGranted);
        const auto error = failure(
            DesktopNotifications::post(QStringLiteral("test.a"), QStringLiteral("S"), QStringLiteral("B")));
        // noServer() separates this case from an error that a running server answers with.
        QVERIFY(error && error->noServer());
        QVERIFY(!error->message().isEmpty());
        QVERIFY(!DesktopNotifications::posted(QStringLiteral("test.a")));
    }

    void aServerThatAnswersGrantsAndShowsTheNotice()
    {
        NotificationServer server;
        QVERIFY(server.running());
        QCOMPARE(TestSupport::wait(DesktopNotifications::permission()), Permission::granted);

        TestSupport::wait(DesktopNotifications::post(QStringLiteral("test.a"),
                                                     QStringLiteral("Enlumo · Titel"),
                                                     QStringLiteral("Zeile mit Umlauten: äöü")));
        QVERIFY(server.waitForNotices(1));
        const QJsonObject notice = server.notices().first();
        QCOMPARE(notice[u"app_name"].toString(), QStringLiteral("Enlumo"));
        QCOMPARE(notice[u"summary"].toString(), QStringLiteral("Enlumo · Titel"));
        QCOMPARE(notice[u"body"].toString(), QStringLiteral("Zeile mit Umlauten: äöü"));
        // In the desktop notification protocol 0 asks for a new notice instead of replacing one on
        // screen.
        QCOMPARE(notice[u"replaces_id"].toInteger(), 0);
        QCOMPARE(notice[u"actions"].toArray(), QJsonArray());
        QCOMPARE(notice[u"hints"].toArray(), QJsonArray());
        // -1 leaves it to the server how long the notice stays.
        QCOMPARE(notice[u"expire_timeout"].toInt(), -1);

        // Kept in the settings file, so it outlives the run.
        QVERIFY(DesktopNotifications::posted(QStringLiteral("test.a")));
        QVERIFY(!DesktopNotifications::posted(QStringLiteral("test.b")));
        QVERIFY(Settings::open()
                    ->value(QStringLiteral("notifications.posted"))
                    .toStringList()
                    .contains(u"test.a"));

        // A second notice under the same identifier is shown as a new one.
        TestSupport::wait(
            DesktopNotifications::post(QStringLiteral("test.a"), QStringLiteral("S"), QString()));
        QVERIFY(server.waitForNotices(2));
        // Still 0, although "test.a" was posted before: the identifier serves the application's
        // own record and is not turned into the server's id of the earlier notice.
        QCOMPARE(server.notices().last()[u"replaces_id"].toInteger(), 0);
    }

    void anyOtherBusErrorIsAFailureWithItsMessage()
    {
        // The error name and text the server answers with. The text has to come back unchanged as
        // the message of the exception.
        NotificationServer server({QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                   QStringLiteral("Mitteilungen gesperrt")});
        QVERIFY(server.running());
        // Here permission() must throw: returning notGranted would hide the bus error behind the
        // answer for a missing server.
        try {
            TestSupport::wait(DesktopNotifications::permission());
            QFAIL("no error");
        } catch (const NotificationError& error) {
            QVERIFY(!error.noServer());
            QCOMPARE(error.message(), QStringLiteral("Mitteilungen gesperrt"));
        }
        const auto error = failure(
            DesktopNotifications::post(QStringLiteral("test.c"), QStringLiteral("S"), QStringLiteral("B")));
        QVERIFY(error && !error->noServer());
        QCOMPARE(error->message(), QStringLiteral("Mitteilungen gesperrt"));
        QVERIFY(!DesktopNotifications::posted(QStringLiteral("test.c")));
    }
};

ENLUMO_TEST(DesktopNotificationsTest)
#include "tst_DesktopNotifications.moc"
