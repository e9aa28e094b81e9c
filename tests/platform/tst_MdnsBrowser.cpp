/*
 * Browses for services that the tests publish themselves and follows them as they appear, resolve
 * and vanish. Results arrive through the event loop, so the tests poll services() with a limit of
 * ten seconds instead of reading it right after start(). A second class points the system bus at a
 * missing socket and expects the failed signal instead.
 */
#include "platform/MdnsBrowser.h"
#include "support/AvahiPublisher.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Returns the first service of that name, or nullptr. The pointer leads into the caller's list and
// is valid only as long as that element is.
const MdnsBrowser::Service* find(const QList<MdnsBrowser::Service>& services, const QString& name)
{
    for (const auto& service : services) {
        if (service.name == name)
            return &service;
    }
    return nullptr;
}

} // namespace

// Runs beside a real avahi-daemon (tests/support/with-avahi).
class MdnsBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() keeps QtTest from running the other slots, so nothing waits
        // for a daemon that is not there.
        if (qEnvironmentVariable("ENLUMO_WITH_AVAHI") != QLatin1String("1"))
            QFAIL("runs only through tests/support/with-avahi");
    }

    void findsResolvesAndLosesAnnouncements()
    {
        // Publishes the host's address first, because the service below names plug.local as its
        // host and can only resolve through this record.
        AvahiPublisher host({"-a", "-R", "plug.local", "10.77.0.3"});
        QVERIFY(host.established());
        auto plug = std::make_unique<AvahiPublisher>(
            QStringList{"-s", "-H", "plug.local", "shellyplug-s-1", "_shelly._tcp", "80"});
        QVERIFY(plug->established());

        MdnsBrowser browser(QStringLiteral("_shelly._tcp"), MdnsBrowser::Resolve::ipv4);
        browser.start();
        QVERIFY(browser.running());
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto* found = find(browser.services(), QStringLiteral("shellyplug-s-1"));
                // Being listed is not enough: the wait goes on until the address is set, since it
                // is dereferenced below.
                return found && found->address;
            },
            10000));
        const auto* found = find(browser.services(), QStringLiteral("shellyplug-s-1"));
        QCOMPARE(*found->address, QHostAddress(QStringLiteral("10.77.0.3")));
        QCOMPARE(found->port, quint16(80));
        QCOMPARE(found->host, QStringLiteral("plug.local"));
        QCOMPARE(found->type, QStringLiteral("_shelly._tcp"));

        // Ends only the service's publisher; the host record stays, so the entry must vanish
        // because of the lost service and not a lost address.
        plug.reset();
        QVERIFY(QTest::qWaitFor([&] { return !find(browser.services(), QStringLiteral("shellyplug-s-1")); },
                                10000));
    }

    void restartingBeginsWithAnEmptySet()
    {
        AvahiPublisher router({"-s", "Router", "_meshcop._udp", "49154"});
        QVERIFY(router.established());
        MdnsBrowser browser(QStringLiteral("_meshcop._udp"));
        QSignalSpy changes(&browser, &MdnsBrowser::servicesChanged);
        browser.start();
        QVERIFY(QTest::qWaitFor([&] { return browser.services().size() == 1; }, 10000));
        browser.start();
        // No event loop has run since the second start(), so an empty list here means that start()
        // itself dropped the old entries. The wait below then shows that the router is found anew.
        QVERIFY(browser.services().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return browser.services().size() == 1; }, 10000));
    }
};

ENLUMO_TEST(MdnsBrowserTest)

// Without a daemon on the bus, browsing fails with a German sentence.
class MdnsUnavailableTest : public QObject
{
    Q_OBJECT

private slots:
    void failsWithAClearMessage()
    {
        // Set before the browser exists, so that no step of it can see the usual bus address.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/enlumo-test-bus");
        MdnsBrowser browser(QStringLiteral("_shelly._tcp"));
        QSignalSpy failures(&browser, &MdnsBrowser::failed);
        browser.start();
        QVERIFY(failures.wait(5000));
        QVERIFY(
            failures.first().first().toString().startsWith(QStringLiteral("Netzwerksuche nicht möglich: ")));
        QVERIFY(!browser.running());
    }
};

ENLUMO_TEST(MdnsUnavailableTest)
#include "tst_MdnsBrowser.moc"
