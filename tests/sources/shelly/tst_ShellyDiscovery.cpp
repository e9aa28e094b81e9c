/*
 * Exercises the timed search for Shelly devices, once with real announcements and once with no
 * daemon to ask. A search begins with start(), collects devices while searching() is true and ends
 * by itself after a set time, leaving a result message; stop() ends it early and leaves the
 * message alone. The first class publishes records through avahi and checks filtering, order and
 * timing. The second needs no daemon and covers the accepts() rule and the failure message.
 */
#include "sources/shelly/ShellyDiscovery.h"
#include "support/AvahiPublisher.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Device = ShellyDiscovery::Device;

// These texts are compared as the search moves from one state to the next; the test for a
// successful search spells out its message with the count.
const QString searchingText = QStringLiteral("Suche Shelly-Geräte im Heimnetz …");
const QString notFoundText =
    QStringLiteral("Kein Shelly gefunden. Bei getrennten Netzen die IP-Adresse direkt eingeben.");
const QString failedText =
    QStringLiteral("Netzwerksuche fehlgeschlagen. Lokale Netzwerkfreigabe prüfen oder IP direkt eingeben.");

} // namespace

// Runs beside a real avahi-daemon (tests/support/with-avahi); the announced
// addresses are records only, nothing is contacted.
class ShellyDiscoveryTest : public QObject
{
    Q_OBJECT

private slots:
    // Failing here skips the whole class, so a missing daemon is not mistaken for a search that
    // found nothing.
    void initTestCase()
    {
        if (qEnvironmentVariable("ENLUMO_WITH_AVAHI") != QLatin1String("1"))
            QFAIL("runs only through tests/support/with-avahi");
    }

    void listsPrivateShellyAddressesOnceAfterEightSeconds()
    {
        // Arguments in the form of avahi-publish: -a announces a host address, -R leaves out the
        // reverse record, and below -s announces a service on the host given by -H.
        AvahiPublisher pro({"-a", "-R", "pro.local", "10.77.0.3"});
        AvahiPublisher plug({"-a", "-R", "plug.local", "10.77.0.10"});
        AvahiPublisher printer({"-a", "-R", "printer.local", "192.168.77.2"});
        AvahiPublisher outside({"-a", "-R", "outside.local", "203.0.113.7"});
        // The host names must be known before services point to them, or a service could not be
        // resolved to an address.
        QVERIFY(pro.established() && plug.established() && printer.established() && outside.established());
        // The meter through both types, a plug by its HTTP name alone, a
        // printer without "shelly" in its name, and a Shelly at a public address.
        AvahiPublisher proShelly({"-s", "-H", "pro.local", "shellypro3em-c8f09e", "_shelly._tcp", "80"});
        AvahiPublisher proHttp({"-s", "-H", "pro.local", "shellypro3em-c8f09e", "_http._tcp", "80"});
        AvahiPublisher plugHttp({"-s", "-H", "plug.local", "ShellyPlug-Werkstatt", "_http._tcp", "80"});
        AvahiPublisher printerHttp({"-s", "-H", "printer.local", "Drucker", "_http._tcp", "80"});
        AvahiPublisher outsideShelly({"-s", "-H", "outside.local", "shelly-fern", "_shelly._tcp", "80"});
        QVERIFY(proShelly.established() && proHttp.established() && plugHttp.established() &&
                printerHttp.established() && outsideShelly.established());

        ShellyDiscovery discovery;
        QElapsedTimer clock;
        clock.start();
        discovery.start();
        QVERIFY(discovery.searching());
        QCOMPARE(discovery.message(), searchingText);
        // The limit of 12 s leaves room above the default search time of 8 s. The check after it
        // allows the end to come up to 100 ms early.
        QVERIFY(QTest::qWaitFor([&] { return !discovery.searching(); }, 12000));
        QVERIFY2(clock.elapsed() >= 7900, qPrintable(QString::number(clock.elapsed())));

        // Text order: "…0.10" before "…0.3".
        const QList<Device> expected{{"ShellyPlug-Werkstatt", "10.77.0.10"},
                                     {"shellypro3em-c8f09e", "10.77.0.3"}};
        QCOMPARE(discovery.devices(), expected);
        QCOMPARE(discovery.message(),
                 QStringLiteral("2 Shelly-Adresse(n) gefunden. Gerät auswählen und verbinden."));
    }

    void stopKeepsWhatWasFoundAndNoResultFollows()
    {
        AvahiPublisher host({"-a", "-R", "em.local", "192.168.77.3"});
        QVERIFY(host.established());
        AvahiPublisher meter({"-s", "-H", "em.local", "shellyem-1", "_shelly._tcp", "80"});
        QVERIFY(meter.established());

        ShellyDiscovery discovery(nullptr, 3s);
        discovery.start();
        // Waits for the first hit instead of a fixed time, so that stop() comes while the search
        // of 3 s is still running.
        QVERIFY(QTest::qWaitFor([&] { return !discovery.devices().isEmpty(); }, 3000));
        discovery.stop();
        QVERIFY(!discovery.searching());
        // Longer than the whole search, so a timer left running after stop() would have changed
        // the message by now.
        QTest::qWait(3500);
        QCOMPARE(discovery.devices(), (QList<Device>{{"shellyem-1", "192.168.77.3"}}));
        QCOMPARE(discovery.message(), searchingText);
    }

    void restartingClearsTheListAndOnlyTheLastSearchEnds()
    {
        ShellyDiscovery discovery(nullptr, 2s);
        // Attached before the first start() so that the first message is counted as well.
        QSignalSpy messages(&discovery, &ShellyDiscovery::messageChanged);
        discovery.start();
        QTest::qWait(1200);
        discovery.start();
        // The first search would end at 2.0 s and this point is at about 2.4 s. The second began
        // at 1.2 s and runs until about 3.2 s, so searching() must still be true.
        QTest::qWait(1200); // past the end of the first search
        QVERIFY(discovery.searching());
        QCOMPARE(discovery.message(), searchingText);
        QVERIFY(QTest::qWaitFor([&] { return !discovery.searching(); }, 3000));
        QVERIFY(discovery.devices().isEmpty());
        QCOMPARE(discovery.message(), notFoundText);
        // The second start() sets the same text again, which sends no signal. A third message
        // would mean that the first search had also reported a result.
        QCOMPARE(messages.count(), 2); // searching, then the one result
    }
};

ENLUMO_TEST(ShellyDiscoveryTest)

// Without avahi: the rule and the message when no daemon answers.
class ShellyDiscoveryOfflineTest : public QObject
{
    Q_OBJECT

private slots:
    // The service type _shelly._tcp is enough by itself, with or without the final dot. For
    // _http._tcp the name must contain "shelly" in any case. The last row shows that a type merely
    // beginning with _shelly does not count.
    void acceptsShellyAnnouncements_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("shelly type, any name") << "_shelly._tcp."
                                               << "Zähler Keller" << true;
        QTest::newRow("shelly type without dot") << "_shelly._tcp"
                                                 << "x" << true;
        QTest::newRow("http, name in capitals") << "_http._tcp."
                                                << "SHELLYPLUGS-1" << true;
        QTest::newRow("http, mixed case inside") << "_http._tcp"
                                                 << "Mein ShElLy Pro" << true;
        QTest::newRow("http without shelly") << "_http._tcp."
                                             << "Drucker" << false;
        QTest::newRow("similar type") << "_shellyx._tcp."
                                      << "Drucker" << false;
    }

    void acceptsShellyAnnouncements()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(ShellyDiscovery::accepts(type, name), accepted);
    }

    void withoutADaemonTheFailureStays()
    {
        // Points the system bus to a socket that does not exist. This has to happen before the
        // search starts and looks for the daemon.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/enlumo-test-bus");
        ShellyDiscovery discovery(nullptr, 1500ms);
        discovery.start();
        QVERIFY(QTest::qWaitFor([&] { return discovery.message() == failedText; }, 5000));
        // The failure is shown at once, but the search still runs its full 1500 ms. Both states
        // have to be seen in this order.
        QVERIFY(discovery.searching());
        QVERIFY(QTest::qWaitFor([&] { return !discovery.searching(); }, 3000));
        // Nothing was searched, so "nothing found" would mislead.
        QCOMPARE(discovery.message(), failedText);
        // The list stays empty here as well, so the message is what tells a failed search from one
        // without results.
        QVERIFY(discovery.devices().isEmpty());
    }
};

ENLUMO_TEST(ShellyDiscoveryOfflineTest)
#include "tst_ShellyDiscovery.moc"
