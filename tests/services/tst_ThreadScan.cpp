/*
 * Tests that PowerServices finds Thread routers announced on the local network, lists them by name
 * and keeps the list current. Two AvahiPublisher objects announce routers for as long as they
 * live, so creating and destroying them drives the list. The status text is checked at each stage:
 * before a search, while searching, with results and after the routers have gone.
 */
#include "services/PowerServices.h"
#include "support/AvahiPublisher.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

// Runs beside a real avahi-daemon (tests/support/with-avahi).
class ThreadScanTest : public QObject
{
    Q_OBJECT

private slots:
    void listsAnnouncedRoutersSortedAndFollowsThem()
    {
        TestSupport::useFreshHome();
        PowerServices services(std::make_unique<PowerHTTPServer>(), TestSupport::sandboxRoot());
        QCOMPARE(services.threadStatus(), QStringLiteral("Thread-Router noch nicht gesucht"));

        // Router B is announced before Router A, so the sorted result cannot come from the order
        // of creation.
        auto second =
            std::make_unique<AvahiPublisher>(QStringList{"-s", "Router B", "_meshcop._udp", "49154"});
        auto first =
            std::make_unique<AvahiPublisher>(QStringList{"-s", "Router A", "_meshcop._udp", "49155"});
        QVERIFY(second->established() && first->established());

        services.scanThread();
        QCOMPARE(services.threadStatus(), QStringLiteral("Suche Thread Border Router …"));
        // Still empty because nothing has run the event loop since the search began; qWaitFor
        // below runs it, for up to 10 s, so that results can arrive.
        QVERIFY(services.routers().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return services.routers().size() == 2; }, 10000));
        QCOMPARE(services.routers(), (QStringList{"Router A", "Router B"}));
        QCOMPARE(services.threadStatus(),
                 QStringLiteral("2 Thread-Router annonciert (Erreichbarkeit von Geräten separat prüfen)"));

        // Searching again starts over with an empty list.
        services.scanThread();
        QVERIFY(services.routers().isEmpty());
        QCOMPARE(services.threadStatus(), QStringLiteral("Suche Thread Border Router …"));
        QVERIFY(QTest::qWaitFor([&] { return services.routers().size() == 2; }, 10000));

        // Ends both announcements without another scanThread call, so the running search has to
        // notice the departures itself.
        first.reset();
        second.reset();
        QVERIFY(QTest::qWaitFor([&] { return services.routers().isEmpty(); }, 10000));
        QCOMPARE(services.threadStatus(), QStringLiteral("Noch kein Thread-Router gefunden"));
    }
};

ENLUMO_TEST(ThreadScanTest)
#include "tst_ThreadScan.moc"
