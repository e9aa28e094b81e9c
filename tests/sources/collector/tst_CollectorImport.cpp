/*
 * Extends a list of collector sources with the devices of an app's connections through
 * CollectorImport::extendedList and checks the list that comes back. The given sources stay in
 * front unchanged, followed by new Shelly devices, Tapo plugs, one Tuya source and the DIRIGERA
 * hub, in that order. Logins and hub tokens are fetched through coroutine callbacks, which the
 * tests supply and use to note the hosts asked for. New sources get generated ids, so an expected
 * source takes its id from the result before the two are compared whole.
 */
#include "core/MeterError.h"
#include "sources/collector/CollectorImport.h"
#include "support/Await.h"
#include "support/TestRegistry.h"

#include <QMap>
#include <QTest>

namespace {

using CollectorImport::Connections;
using CollectorImport::Device;
using CollectorImport::Login;
using TestSupport::wait;

// Fields not given here keep their defaults. The host is optional because a source can exist
// without one, as the Tuya case further down shows.
CollectorSource existing(const QString& kind, std::optional<QString> host, const QString& name)
{
    CollectorSource source;
    source.kind = kind;
    source.host = std::move(host);
    source.name = name;
    return source;
}

// Logins by host; every host asked is noted.
Connections shelly(QList<Device> devices, QMap<QString, Login> logins, QStringList* asked)
{
    Connections connections;
    connections.shelly = std::move(devices);
    // The captures live in the lambda object and not in the coroutine, so the Connections must
    // outlive the task. The tests wait for the task while that object still exists. The list
    // behind asked belongs to the test and must live as long.
    connections.shellyLogin = [logins, asked](QString host) -> QCoro::Task<std::optional<Login>> {
        // The host is noted before the lookup, so hosts without a stored login show up as well.
        asked->append(host);
        // A missing login is no error: the device still becomes a source, only without
        // credentials.
        if (!logins.contains(host))
            co_return std::nullopt;
        co_return logins.value(host);
    };
    return connections;
}

QStringList names(const QList<CollectorSource>& sources)
{
    QStringList result;
    for (const CollectorSource& source : sources)
        result.append(source.name);
    return result;
}

} // namespace

class CollectorImportTest : public QObject
{
    Q_OBJECT

private slots:
    void addsOnlyTheShellyDevicesTheCollectorLacks()
    {
        // A source is known when kind and host both match. The Tapo source at .32 therefore does
        // not stop the Shelly device at that address.
        const QList<CollectorSource> before{
            existing(QStringLiteral("shelly"), QStringLiteral("192.168.1.31"), QStringLiteral("Schon da")),
            // Other kinds and a source without host match nothing.
            existing(QStringLiteral("tapo"), QStringLiteral("192.168.1.32"), QStringLiteral("Tapo")),
            existing(QStringLiteral("shelly"), std::nullopt, QStringLiteral("Ohne Host")),
        };
        QStringList asked;
        // Of these five devices three are new: .30, .32 and .310. The one at .31 is already polled
        // and the second .30 repeats the first. The .310 has .31 as its beginning, so hosts must
        // be compared whole.
        const Connections connections = shelly(
            {{QStringLiteral("192.168.1.30"), QStringLiteral("Werkstatt"), true},
             {QStringLiteral("192.168.1.31"), QStringLiteral("Bekannt"), true},
             {QStringLiteral("192.168.1.32"), QStringLiteral("Keller"), false},
             {QStringLiteral("192.168.1.30"), QStringLiteral("Doppelt"), true},
             {QStringLiteral("192.168.1.310"), QStringLiteral("Ähnlich"), true}},
            {{QStringLiteral("192.168.1.30"), Login{QStringLiteral("admin"), QStringLiteral("geheim")}}},
            &asked);

        const QList<CollectorSource> after = wait(CollectorImport::extendedList(before, connections));

        QCOMPARE(after.mid(0, 3), before);
        // The first entry for a host wins, which is why Werkstatt appears and Doppelt does not.
        // The new sources keep the order of the device list.
        QCOMPARE(names(after.mid(3)), (QStringList{QStringLiteral("Werkstatt"), QStringLiteral("Keller"),
                                                   QStringLiteral("Ähnlich")}));
        // Credentials are read only for devices that become sources.
        QCOMPARE(asked, (QStringList{QStringLiteral("192.168.1.30"), QStringLiteral("192.168.1.32"),
                                     QStringLiteral("192.168.1.310")}));

        // Three sources were there before, so the new ones start at index 3.
        const CollectorSource& withLogin = after[3];
        QCOMPARE(withLogin.kind, QStringLiteral("shelly"));
        QCOMPARE(withLogin.host, QStringLiteral("192.168.1.30"));
        QCOMPARE(withLogin.username, QStringLiteral("admin"));
        QCOMPARE(withLogin.password, QStringLiteral("geheim"));
        QVERIFY(withLogin.enabled);
        QCOMPARE(withLogin.interval, 60);
        // Sources added in the same call must not share an id.
        QVERIFY(withLogin.id != after[4].id);

        const CollectorSource& withoutLogin = after[4];
        // Without a login both fields stay unset, which is different from being set to empty text.
        QVERIFY(!withoutLogin.username && !withoutLogin.password);
        // The device's own flag is carried over: a switched-off device is added too, but as a
        // disabled source.
        QVERIFY(!withoutLogin.enabled);
        // Everything else keeps the defaults of a new source.
        CollectorSource expected;
        // The id cannot be known beforehand. Kind and interval are left alone here, so the
        // imported source has to match their defaults as well.
        expected.id = withoutLogin.id;
        expected.name = QStringLiteral("Keller");
        expected.host = QStringLiteral("192.168.1.32");
        expected.enabled = false;
        QCOMPARE(withoutLogin, expected);
    }

    void nothingNewKeepsTheList()
    {
        const QList<CollectorSource> before{
            existing(QStringLiteral("shelly"), QStringLiteral("192.168.1.30"), QStringLiteral("Werkstatt"))};
        QStringList asked;
        // The known host arrives under another name, yet the source keeps Werkstatt: an import
        // adds sources and does not update them.
        QCOMPARE(
            wait(CollectorImport::extendedList(
                before, shelly({{QStringLiteral("192.168.1.30"), QStringLiteral("Neu"), true}}, {}, &asked))),
            before);
        // Empty connections have no callbacks set, so this also shows that none is called when
        // there is nothing to look up.
        QCOMPARE(wait(CollectorImport::extendedList(before, Connections{})), before);
        QVERIFY(asked.isEmpty());
    }

    void addsTheTrustedHubLastAndOnlyWithAToken()
    {
        QStringList asked;
        Connections connections =
            shelly({{QStringLiteral("192.168.1.30"), QStringLiteral("Werkstatt"), true}}, {}, &asked);
        // The pin is passed on unchanged and ends up as the fingerprint of the new source.
        const QString pin(64, QLatin1Char('c'));
        connections.dirigera = CollectorImport::Hub{QStringLiteral("192.168.1.40"), pin};
        QStringList tokenAsked;
        std::optional<QString> stored = QStringLiteral("hub-token");
        // Capturing by reference lets the test take the token away later by resetting stored,
        // without building the connections again.
        connections.dirigeraToken = [&](QString host) -> QCoro::Task<std::optional<QString>> {
            tokenAsked.append(host);
            co_return stored;
        };

        const QList<CollectorSource> after = wait(CollectorImport::extendedList({}, connections));
        QCOMPARE(names(after), (QStringList{QStringLiteral("Werkstatt"), QStringLiteral("IKEA DIRIGERA")}));
        // Interval and enabled are not set here, so the hub has to come with the defaults of a new
        // source.
        CollectorSource expected;
        expected.id = after[1].id;
        expected.kind = QStringLiteral("dirigera");
        expected.name = QStringLiteral("IKEA DIRIGERA");
        expected.host = QStringLiteral("192.168.1.40");
        expected.token = QStringLiteral("hub-token");
        expected.fingerprint = pin;
        QCOMPARE(after[1], expected);
        QCOMPARE(tokenAsked, QStringList{QStringLiteral("192.168.1.40")});

        // A hub the collector already polls is neither read nor added again.
        QCOMPARE(wait(CollectorImport::extendedList(after, connections)), after);
        // The count is still 1, so the known hub was recognised before its token was asked for.
        QCOMPARE(tokenAsked.size(), 1);
        // Another hub address is a new source.
        const QList<CollectorSource> other{
            existing(QStringLiteral("dirigera"), QStringLiteral("192.168.1.41"), QStringLiteral("Alt"))};
        // The old hub, the Shelly device and the hub at .40 make three.
        QCOMPARE(wait(CollectorImport::extendedList(other, connections)).size(), 3);

        // Without a token the hub is left out altogether, unlike a Shelly device without a login.
        stored.reset();
        QCOMPARE(names(wait(CollectorImport::extendedList({}, connections))),
                 QStringList{QStringLiteral("Werkstatt")});
    }

    void tapoPlugsFollowTheShellyDevices()
    {
        // The Tapo source at .41 blocks the plug with that host. The Shelly source at .42 does
        // not, because its kind differs.
        const QList<CollectorSource> before{
            existing(QStringLiteral("tapo"), QStringLiteral("192.168.1.41"), QStringLiteral("Schon da")),
            existing(QStringLiteral("shelly"), QStringLiteral("192.168.1.42"), QStringLiteral("Shelly"))};
        QStringList asked;
        Connections connections =
            shelly({{QStringLiteral("192.168.1.30"), QStringLiteral("Werkstatt"), true}}, {}, &asked);
        connections.tapo.account = Login{QStringLiteral(" haus@example.org "), QStringLiteral("geheim")};
        // Two of the four plugs are new, .40 and .42. The third entry left over from the first,
        // the second .40, is dropped as a repeat, and .41 is known.
        connections.tapo.meters = {{QStringLiteral("192.168.1.40"), QStringLiteral("Waschmaschine"), true},
                                   {QStringLiteral("192.168.1.41"), QStringLiteral("Bekannt"), true},
                                   {QStringLiteral("192.168.1.42"), QStringLiteral("Trockner"), true},
                                   {QStringLiteral("192.168.1.40"), QStringLiteral("Doppelt"), true}};

        const QList<CollectorSource> after = wait(CollectorImport::extendedList(before, connections));
        QCOMPARE(after.mid(0, 2), before);
        QCOMPARE(names(after.mid(2)),
                 (QStringList{QStringLiteral("Werkstatt"), QStringLiteral("Waschmaschine"),
                              QStringLiteral("Trockner")}));
        CollectorSource expected;
        // Two earlier sources and Werkstatt come first, so the washing machine is at index 3.
        expected.id = after[3].id;
        expected.kind = QStringLiteral("tapo");
        expected.name = QStringLiteral("Waschmaschine");
        expected.host = QStringLiteral("192.168.1.40");
        // The account as it is held, untrimmed.
        expected.username = QStringLiteral(" haus@example.org ");
        expected.password = QStringLiteral("geheim");
        expected.enabled = true;
        expected.interval = 60;
        QCOMPARE(after[3], expected);

        // Without a complete account no plug is handed over.
        connections.tapo.account.reset();
        // The missing account affects the plugs alone; the Shelly device is still added.
        QCOMPARE(names(wait(CollectorImport::extendedList(before, connections)).mid(2)),
                 QStringList{QStringLiteral("Werkstatt")});
    }

    void tuyaSocketsBecomeOneSourceBeforeTheHub()
    {
        Connections connections;
        connections.tapo.account = Login{QStringLiteral("haus@example.org"), QStringLiteral("geheim")};
        connections.tapo.meters = {{QStringLiteral("192.168.1.40"), QStringLiteral("Waschmaschine"), true}};
        // One client ID and secret cover all sockets, so they are handed over together and not as
        // one entry per device.
        connections.tuya = CollectorImport::TuyaConnections{QStringLiteral(" cloudid "),
                                                            QStringLiteral("s3cret"),
                                                            {QStringLiteral("bf1"), QStringLiteral("bf2")}};
        connections.dirigera = CollectorImport::Hub{QStringLiteral("192.168.1.50"), QString()};
        connections.dirigeraToken = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("token");
        };
        const QList<CollectorSource> after = wait(CollectorImport::extendedList({}, connections));
        QCOMPARE(names(after),
                 (QStringList{QStringLiteral("Waschmaschine"), QStringLiteral("Tuya-Messsteckdosen"),
                              QStringLiteral("IKEA DIRIGERA")}));
        // Both sockets end up in the device list of a single source, and no host is set on it.
        CollectorSource expected;
        expected.id = after[1].id;
        expected.kind = QStringLiteral("tuya");
        expected.name = QStringLiteral("Tuya-Messsteckdosen");
        // The client ID goes into username with its spaces kept, and the secret into password.
        expected.username = QStringLiteral(" cloudid ");
        expected.password = QStringLiteral("s3cret");
        expected.devices = QStringList{QStringLiteral("bf1"), QStringLiteral("bf2")};
        expected.enabled = true;
        // The Tuya source is given a longer interval than the 60 of the Tapo and Shelly sources.
        expected.interval = 300;
        QCOMPARE(after[1], expected);

        // A Tuya source of any host counts; so do empty credentials or no sockets.
        QCOMPARE(wait(CollectorImport::extendedList({existing(QStringLiteral("tuya"), std::nullopt, "Alt")},
                                                    connections))
                     .size(),
                 3);
        // Each round empties one of client ID, secret and device list. The hub is removed too, so
        // a size of 1 means that the Tapo plug is there and the Tuya source is not.
        for (int i = 0; i < 3; ++i) {
            // A new copy for every round keeps the fields emptied earlier from adding up.
            Connections lacking = connections;
            lacking.dirigera.reset();
            if (i == 0)
                lacking.tuya->clientID.clear();
            if (i == 1)
                lacking.tuya->secret.clear();
            if (i == 2)
                lacking.tuya->devices.clear();
            QCOMPARE(wait(CollectorImport::extendedList({}, lacking)).size(), 1);
        }
    }

    void aKeychainFailureStopsTheWholeList()
    {
        Connections connections;
        // Two devices are offered, so a result that merely skipped the failing one would be
        // noticed.
        connections.shelly = {{QStringLiteral("192.168.1.30"), QStringLiteral("A"), true},
                              {QStringLiteral("192.168.1.31"), QStringLiteral("B"), true}};
        connections.shellyLogin = [](QString) -> QCoro::Task<std::optional<Login>> {
            throw MeterError::invalid(QStringLiteral("Schlüsselbund gesperrt."));
            // This line is never reached, but co_return makes the lambda a coroutine. The
            // exception is therefore kept in the task and thrown at whoever awaits it.
            co_return std::nullopt;
        };
        // The message is checked as well as the type, which takes a try block: the error must
        // arrive with the callback's text unchanged.
        try {
            wait(CollectorImport::extendedList({}, connections));
            QFAIL("no error");
        } catch (const MeterError& error) {
            QCOMPARE(error.message(), QStringLiteral("Schlüsselbund gesperrt."));
        }

        // A token that cannot be read is an error, while a token that is not there just leaves the
        // hub out.
        Connections hub;
        hub.dirigera = CollectorImport::Hub{QStringLiteral("192.168.1.40"), QString(64, QLatin1Char('c'))};
        hub.dirigeraToken = [](QString) -> QCoro::Task<std::optional<QString>> {
            throw MeterError::invalid(QStringLiteral("DIRIGERA-Schlüsselbund nicht lesbar (5)."));
            co_return std::nullopt;
        };
        QVERIFY_THROWS_EXCEPTION(MeterError, wait(CollectorImport::extendedList({}, hub)));
    }
};

ENLUMO_TEST(CollectorImportTest)
#include "tst_CollectorImport.moc"
