/*
 * Checks the page that reports the state of the data sources: feeds, live values, plugs, sockets
 * and hub. Fixture writes the caches and device files into a fresh home, loads real stores from
 * them and builds the view on those stores, while local fakes play the remote peers. Tests change
 * what a peer serves, refresh a store or move the fixture's clock, and then compare the labels
 * with fixed texts or with the store's own state. The last test presses the button and uses the
 * peers' request counts to prove the order of the run.
 */
#include "SectionScreenshot.h"
#include "core/Dates.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveData.h"
#include "feeds/LiveStore.h"
#include "feeds/LocalData.h"
#include "insights/InsightsStore.h"
#include "planning/views/HealthView.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "platform/Paths.h"
#include "sources/dirigera/DirigeraStore.h"
#include "sources/matter/MatterStore.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoStore.h"
#include "sources/tuya/TuyaArchive.h"
#include "sources/tuya/TuyaCloud.h"
#include "sources/tuya/TuyaStore.h"
#include "support/Await.h"
#include "support/FakeHub.h"
#include "support/FakeTapo.h"
#include "support/FakeTuya.h"
#include "support/LocalHttpPeer.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/views/Style.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

using TestSupport::wait;

// The reference moment for ages in these tests and the start value of the fixture's clock.
const QDateTime measured(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// The watts come as text so that an empty string can leave out the whole key, which is not the
// same as sending 0. The comma belongs to the optional part, so the JSON stays valid both ways.
QByteArray houseLive(const QString& watts, const QDateTime& at)
{
    return QStringLiteral(R"({"latest":{%1"timestamp":"%2"}})")
        .arg(watts.isEmpty() ? QString() : QStringLiteral(R"("pv_power":%1,)").arg(watts),
             at.toString(Qt::ISODate))
        .toUtf8();
}

// Takes a plain number, so unlike the other two builders it can't produce a reading without power.
QByteArray studioLive(double watts, const QDateTime& at)
{
    return QStringLiteral(R"({"datapoints":{"a":{"p":{"timestamp":"%1","pv_total":%2}}}})")
        .arg(at.toString(Qt::ISODate))
        .arg(watts)
        .toUtf8();
}

// The power is in kilowatts here, while the page shows watts: 3.5 becomes 3.500,00 W. Without a
// value "derived" is an empty object, so the reading is dated but has no power.
QByteArray teslaLive(std::optional<double> kilowatts, const QDateTime& at)
{
    const QString power =
        kilowatts ? QStringLiteral(R"("estimated_power_kw":%1)").arg(*kilowatts) : QString();
    return QStringLiteral(R"({"summary":{"ok":true},"derived":{%1},"collector":{"finished_at_utc":"%2"}})")
        .arg(power, at.toString(Qt::ISODate))
        .toUtf8();
}

// The house plant's daily values with one entry that does not decode.
const QByteArray houseDaily = R"({"daily":{"2026-02-27":{"total":3.5},"2026-02-28":{"total":4.25},)"
                              R"("2026-02-30":{"total":1}}})";
// A car-charger snapshot: a reading, but no daily values.
const QByteArray teslaSnapshot = R"({"summary":{"ok":true},"derived":{"lifetime_energy_kwh":812.5}})";

// The id is the fake plug's own, so a stored entry and the plug that answers later are the same
// device. The status written here doesn't survive loading: plugsShowTheirCategoryAndLastValue
// expects "Lokaler Datenstand" after it.
TapoMeter plug(const QString& host, QDateTime received)
{
    TapoMeter meter;
    meter.id = QString::fromLatin1(FakeTapo::deviceID);
    meter.host = host;
    meter.name = QStringLiteral("Waschmaschine");
    meter.model = QStringLiteral("P110");
    meter.watts = 3;
    meter.received = received;
    meter.status = QStringLiteral("Aktuell");
    return meter;
}

TuyaMeter socket(const QString& id, const QString& name)
{
    TuyaMeter meter;
    meter.id = id;
    meter.name = name;
    meter.status = TuyaMeter::cloudStatus;
    meter.online = true;
    meter.watts = 12;
    meter.received = QDateTime(QDate(2026, 3, 1), QTime(9, 58), Qt::UTC);
    return meter;
}

// The real stores over the test's data folder: the feed caches and a feed
// host on 127.0.0.1, a Tapo plug and a DIRIGERA hub at private addresses of
// the test's own network namespace, the local Tuya cloud, and a Secret
// Service of the test's own for the hub's token.
struct Fixture
{
    // Members are destroyed in reverse order, so the view goes before the stores, and the stores
    // before the network and the feed host. Keep a new store between the network and the view.
    QString root;
    LocalHttpPeer feedHost;
    FeedNetwork network;
    std::unique_ptr<LocalData> data;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<LiveData> liveData;
    std::unique_ptr<LiveStore> live;
    std::unique_ptr<TapoStore> tapo;
    std::unique_ptr<TuyaStore> tuya;
    std::unique_ptr<MatterStore> matter;
    std::unique_ptr<DirigeraStore> dirigera;
    std::unique_ptr<InsightsStore> insights;
    std::unique_ptr<HealthView> view;
    // Read through the view's clock at each call, so a test moves time by assigning to it.
    QDateTime now = measured;

    // Devices that are already on disk when the stores load. An empty list writes no file at all.
    struct Devices
    {
        QList<TapoMeter> plugs;
        QList<TuyaMeter> sockets;
    };

    explicit Fixture(const Devices& devices = {}, const std::function<void(const QString&)>& files = {})
    {
        // The home is replaced here and not in an init() slot, so a test should build just one
        // Fixture. What stays in root is the data folder asked for afterwards, not the path
        // returned here.
        root = TestSupport::useFreshHome();
        root = Paths::dataDirectory();
        QDir().mkpath(root);
        network.setSslConfiguration(feedHost.clientConfiguration());
        network.setTimeout(std::chrono::milliseconds(5000));
        ConnectionSettings settings;
        // Each key gets a path of its own on the feed host, such as /house.json, so a test can
        // answer or fail one source alone. The settings are installed before the stores that
        // depend on them exist.
        for (const char* key : {"house", "studio", "pulsar", "tesla", "teslaHistory", "homeConnect"})
            settings.urls.insert(QLatin1String(key),
                                 feedHost.url(QStringLiteral("/%1.json").arg(QLatin1String(key))).toString());
        ConnectionPreferences::install(settings);

        for (Source source : Source::allCases()) {
            // A cache that does not decode leaves the feed without data.
            QByteArray bytes = "{}";
            if (source == Source::house)
                bytes = houseDaily;
            else if (source == Source::tesla)
                bytes = teslaSnapshot;
            AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
        }
        if (!devices.plugs.isEmpty())
            AtomicFile::write(root + QStringLiteral("/Tapo/devices.json"),
                              TapoArchive::encode(devices.plugs));
        if (!devices.sockets.isEmpty())
            AtomicFile::write(root + QStringLiteral("/Tuya/devices.json"),
                              TuyaArchive::encode(devices.sockets));
        // Runs after the standard files are written and before any store is built, so a test can
        // add or replace files and the stores will find them.
        if (files)
            files(root);

        data = std::make_unique<LocalData>(root, network);
        feeds = std::make_unique<FeedStore>(*data);
        // Loading is asynchronous; waiting for it here and below means that the view is first
        // built on loaded stores.
        wait(feeds->loadCachedRows());
        liveData = std::make_unique<LiveData>(network);
        live = std::make_unique<LiveStore>(*liveData);
        tapo = std::make_unique<TapoStore>(root);
        wait(tapo->load());
        tuya = std::make_unique<TuyaStore>(root);
        wait(tuya->load());
        matter = std::make_unique<MatterStore>();
        dirigera = std::make_unique<DirigeraStore>(root);
        insights = std::make_unique<InsightsStore>(root);
        wait(insights->load());
        build();
    }

    // Separate from the constructor because the view is bound to the store objects of this moment.
    // A test that replaces a store has to call it again.
    void build()
    {
        view = std::make_unique<HealthView>(
            HealthView::Stores{*feeds, *live, *tapo, *tuya, *matter, *dirigera, *insights},
            [store = feeds.get()] { return store->refresh(); });
        // The clock captures this, so a Fixture must stay where it was built and not be moved.
        view->setClock([this] { return now; });
        view->resize(760, 1400);
    }

    // Home Connect gets a 503 on purpose, so its line reports an error until a test serves a good
    // answer. The paths are shared with the feeds, so what is set here also answers a later feed
    // refresh.
    void serveLive(const QByteArray& house, const QByteArray& studio, const QByteArray& tesla)
    {
        feedHost.serve("/house.json", 200, house);
        feedHost.serve("/studio.json", 200, studio);
        feedHost.serve("/tesla.json", 200, tesla);
        feedHost.serve("/homeConnect.json", 503, "");
        wait(live->refresh());
    }

    QString text(const QString& name) const
    {
        const auto* label = view->findChild<QLabel*>(name);
        // A missing label gives a marker with its name instead of a null dereference, so the
        // comparison fails with a readable text.
        return label ? label->text() : QStringLiteral("<fehlt: ") + name + QStringLiteral(">");
    }
    // The object names of the drawn lines, top to bottom.
    QStringList order() const
    {
        QStringList names;
        const auto* content = view->findChild<QWidget*>(QStringLiteral("healthContent"));
        // Layout items without a widget, such as spacers or nested layouts, are skipped and don't
        // count in the order.
        for (int index = 0; index < content->layout()->count(); ++index)
            if (QWidget* widget = content->layout()->itemAt(index)->widget())
                names << widget->objectName();
        return names;
    }
};

} // namespace

class HealthViewTest : public QObject
{
    Q_OBJECT

private slots:
    // When initTestCase fails, Qt Test skips the test functions, so the fakes aren't started
    // without the private addresses they bind to.
    void initTestCase() { QVERIFY2(TestSupport::Netns::active(), "runs only inside tests/support/in-netns"); }

    void feedsShowTheirStateAndNewestDay()
    {
        Fixture f;
        QCOMPARE(f.text("healthHeading"), QStringLiteral("Quellenzustand & Verbindungsdiagnose"));
        // A retired feed shows its note whatever its reading.
        QCOMPARE(f.text("feedStatus.pulsar"), *Source(Source::pulsar).retirementNote());
        QCOMPARE(f.text("feedStatus.studio"), QStringLiteral("Keine Daten"));
        QCOMPARE(f.text("feedNewestDay.studio"), QStringLiteral("Letzter historischer Messtag: unbekannt"));
        QCOMPARE(f.text("feedCounts.studio"), QStringLiteral("0 Tage · 0 verworfene Werte"));

        QCOMPARE(f.text("feedStatus.house"), QStringLiteral("Lokaler Datenstand / Abrufproblem"));
        QCOMPARE(f.text("feedNewestDay.house"), QStringLiteral("Letzter historischer Messtag: 2026-02-28"));
        // February 30 doesn't exist, so of the three cached entries two count as days and one as
        // discarded. The newest day is the 28th.
        QCOMPARE(f.text("feedCounts.house"), QStringLiteral("2 Tage · 1 verworfene Werte"));
        // A reading without daily values.
        QCOMPARE(f.text("feedNewestDay.tesla"), QStringLiteral("Letzter historischer Messtag: unbekannt"));
        QCOMPARE(f.text("feedCounts.tesla"), QStringLiteral("0 Tage · 0 verworfene Werte"));
        const auto* message = f.view->findChild<QLabel*>(QStringLiteral("feedMessage.house"));
        QCOMPARE(message->text(), f.feeds->state(Source::house).message);
        QVERIFY(message->textInteractionFlags() & Qt::TextSelectableByMouse);

        // The host serves the same daily values as the cache, so the new status comes from the
        // successful fetch and not from different data.
        f.feedHost.serve("/house.json", 200, houseDaily);
        wait(f.feeds->refresh());
        QCOMPARE(f.text("feedStatus.house"), QStringLiteral("Online-Abruf erfolgreich"));
        // The fetch time isn't taken from the fixture's clock, so the expected text is built from
        // the store's own value.
        QCOMPARE(f.text("feedFetched.house"),
                 QStringLiteral("Letzter erfolgreicher Abruf: ") +
                     Dates::shortDateTime(*f.feeds->state(Source::house).fetched));
    }

    // 0 W is a measured value; a reading without watts shows a dash. The
    // car-charger snapshot's window is 10 minutes, the plants' 30.
    void liveVerdicts_data()
    {
        QTest::addColumn<QByteArray>("house");
        QTest::addColumn<QByteArray>("studio");
        QTest::addColumn<QByteArray>("tesla");
        QTest::addColumn<QStringList>("lines");
        // All three are dated now. 0 W still counts as current, but missing watts make even a
        // fresh reading out of date.
        QTest::newRow("0 W now, no watts")
            << houseLive("0", measured) << studioLive(412.5, measured) << teslaLive(std::nullopt, measured)
            << QStringList{"PV Haus live: aktuell · 0,00 W", "PV Atelier live: aktuell · 412,50 W",
                           "Tesla Momentaufnahme live: veraltet oder undatiert · — W"};
        // 20 minutes lies between the two windows: inside the plants' 30, outside the car
        // charger's 10. The same age therefore gives different verdicts.
        const QDateTime earlier = measured.addSecs(-20 * 60);
        QTest::newRow("20 minutes old")
            << houseLive("1234.5", earlier) << studioLive(0, earlier) << teslaLive(3.5, earlier)
            << QStringList{"PV Haus live: aktuell · 1.234,50 W", "PV Atelier live: aktuell · 0,00 W",
                           "Tesla Momentaufnahme live: veraltet oder undatiert · 3.500,00 W"};
        // 31 minutes is just past the plants' window. The old reading keeps its 1,00 W, so only
        // the verdict changes and not the value.
        QTest::newRow("house without power")
            << houseLive("", measured) << studioLive(1, measured.addSecs(-31 * 60))
            << teslaLive(3.5, measured)
            << QStringList{"PV Haus live: veraltet oder undatiert · — W",
                           "PV Atelier live: veraltet oder undatiert · 1,00 W",
                           "Tesla Momentaufnahme live: aktuell · 3.500,00 W"};
    }
    void liveVerdicts()
    {
        QFETCH(QByteArray, house);
        QFETCH(QByteArray, studio);
        QFETCH(QByteArray, tesla);
        QFETCH(QStringList, lines);
        Fixture f;
        f.serveLive(house, studio, tesla);
        // A reading without watts is kept in the store, so the count stays at three in each row.
        QCOMPARE(f.live->readings().size(), 3);
        QCOMPARE((QStringList{f.text("liveLine.house"), f.text("liveLine.studio"), f.text("liveLine.tesla")}),
                 lines);
    }

    // The timeline's date judges the verdicts: crossing the window flips
    // the verdict within one tick, without any change of a store; the
    // timeline runs only while the section is shown.
    void theTimelineAgesTheVerdicts()
    {
        Fixture f;
        f.serveLive(houseLive("100", measured), studioLive(1, measured), teslaLive(1, measured));
        QCOMPARE(HealthView::timelineInterval, std::chrono::seconds(30));
        // A redraw for a store change keeps the entry's date.
        f.now = measured.addSecs(1801);
        // The failing answer and the refresh change the feed store while the clock already stands
        // at 1801 seconds, one past the 30 minute window. The line stays current because the
        // redraw uses the old timeline date.
        f.feedHost.serve("/studio.json", 503, "");
        wait(f.feeds->refresh());
        QCOMPARE(f.view->timelineDate(), measured);
        QCOMPARE(f.text("liveLine.house"), QStringLiteral("PV Haus live: aktuell · 100,00 W"));

        // Ten seconds before the window of 1800 seconds ends. The short interval is set before the
        // view is shown, so that the wait below needs milliseconds and not half a minute.
        f.now = measured.addSecs(1790);
        f.view->setTimelineInterval(std::chrono::milliseconds(20));
        QVERIFY(!f.view->timelineRunning());
        f.view->show();
        QVERIFY(f.view->timelineRunning());
        // Showing the view starts the timeline and takes the clock's time at once, without waiting
        // for the first tick.
        QCOMPARE(f.view->timelineDate(), f.now);
        QCOMPARE(f.text("liveLine.house"), QStringLiteral("PV Haus live: aktuell · 100,00 W"));

        f.now = measured.addSecs(1801);
        // Nothing but the clock has changed, so only a tick can flip the verdict; the check
        // therefore polls.
        QTRY_COMPARE_WITH_TIMEOUT(f.text("liveLine.house"),
                                  QStringLiteral("PV Haus live: veraltet oder undatiert · 100,00 W"), 10000);
        f.view->hide();
        QVERIFY(!f.view->timelineRunning());
    }

    // Without plugs the Home Connect, Matter and hub lines follow the live lines.
    void withoutPlugsTheStatusLinesFollowTheLiveLines()
    {
        Fixture f;
        f.serveLive(houseLive("1", measured), studioLive(1, measured), teslaLive(1, measured));
        // The live lines come in the store's order.
        const QStringList order = f.order();
        // Three live lines and three status lines. The heading and the caption lie outside this
        // layout.
        QCOMPARE(order.size(), 6);
        for (const QString& name : order.mid(0, 3))
            QVERIFY2(name.startsWith(QStringLiteral("liveLine.")), qPrintable(name));
        QCOMPARE(order.mid(3), (QStringList{"homeConnectLine", "matterLine", "dirigeraLine"}));
        // "Home Connect: " is 14 characters long. The rest depends on the error, so the test only
        // asks that it differs from the text for no error.
        QCOMPARE(f.text("homeConnectLine").left(14), QStringLiteral("Home Connect: "));
        QVERIFY(f.text("homeConnectLine") !=
                QStringLiteral("Home Connect: Kein Abruffehler gemeldet. Gerätestatus "
                               "enthält keine gemessene Leistung."));
        f.feedHost.serve(
            "/homeConnect.json", 200,
            R"({"generated_at":"2026-03-01T10:00:00Z","appliances":[{"haId":"1","name":"Ofen"}]})");
        // One good answer clears the error of the 503 that serveLive set up.
        wait(f.live->refresh());
        QCOMPARE(f.text("homeConnectLine"),
                 QStringLiteral("Home Connect: Kein Abruffehler gemeldet. Gerätestatus "
                                "enthält keine gemessene Leistung."));
        QCOMPARE(f.text("matterLine"), QStringLiteral("Matter: ") + f.matter->status());
        QCOMPARE(f.text("dirigeraLine"), QStringLiteral("DIRIGERA: ") + f.dirigera->message());
        QCOMPARE(f.text("healthCaption"),
                 QStringLiteral(
                     "0 W ist ein Messwert. Ein fehlender, undatierter oder alter Messwert ist unbekannt. "
                     "Ein erfolgreicher Download allein belegt keine frischen Quelldaten."));
    }

    void plugsShowTheirCategoryAndLastValue()
    {
        // 09:05 UTC is expected as 10:05 below, so the page shows local time in a zone one hour
        // ahead of UTC on that date.
        const QDateTime received(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
        Fixture f({{plug(TestSupport::Netns::device.toString(), received)},
                   {socket("bf01", "Kühlschrank"), socket("bf02", "Gefriertruhe")}},
                  [](const QString& root) {
                      // A history the insights cannot read.
                      AtomicFile::write(root + QStringLiteral("/Tapo/history-2026-02-01.jsonl"), "kein JSON",
                                        AtomicFile::Backup::None);
                  });
        const QString tapoEntry = QStringLiteral("tapoDevice.") + QString::fromLatin1(FakeTapo::deviceID);
        auto* entry = f.view->findChild<QWidget*>(tapoEntry);
        QVERIFY(entry);
        // The entries use the same names for their inner labels, so the search starts at the entry
        // and not at the view.
        QCOMPARE(entry->findChild<QLabel*>("deviceName")->text(), QStringLiteral("Waschmaschine"));
        QVERIFY(entry->findChild<QLabel*>("deviceName")->font().bold());
        QCOMPARE(
            entry->findChild<QLabel*>("deviceStatus")->text(),
            QStringLiteral("Daten / Gerätestatus: Lokaler Datenstand · letzter Messwert 01.03.2026, 10:05"));
        auto* socketEntry = f.view->findChild<QWidget*>(QStringLiteral("tuyaDevice.bf02"));
        QVERIFY(socketEntry);
        QCOMPARE(socketEntry->findChild<QLabel*>("deviceName")->text(), QStringLiteral("Gefriertruhe"));
        // No live values were fetched here, so the devices open the list, plugs before sockets,
        // with the sockets in file order.
        QCOMPARE(f.order().mid(0, 3), (QStringList{tapoEntry, "tuyaDevice.bf01", "tuyaDevice.bf02"}));

        // The unreadable history file must produce at least one error; the checks of the first
        // entry below rely on that.
        QVERIFY(!f.insights->errors().isEmpty());
        const QList<QLabel*> errors = f.view->findChildren<QLabel*>(QStringLiteral("insightsError"));
        QCOMPARE(errors.size(), f.insights->errors().size());
        QCOMPARE(errors[0]->text(), f.insights->errors()[0]);
        QCOMPARE(errors[0]->palette().color(QPalette::WindowText), Style::orange());
        sectionScreenshot(*f.view, QStringLiteral("planning-health.png"));
    }

    // The button reads, one after the other: the feeds, the live values,
    // the Tapo plugs, the Tuya sockets and the hub. Each peer's log is
    // looked at when the next store starts; the button stays enabled.
    void checkingTheSourcesRunsInOrder()
    {
        // The plug and the hub need different addresses, hence the two in the namespace. The fakes
        // exist before the fixture because the stored plug carries the fake's host.
        FakeTapo tapoPlug(TestSupport::Netns::device);
        FakeHub hub(TestSupport::Netns::secondDevice);
        FakeTuya cloud;
        cloud.addSocket({QStringLiteral("bf01"), QStringLiteral("Kühlschrank"), true, 800, 2300, 120});
        Fixture f({{plug(tapoPlug.host(), measured)}, {socket("bf01", "Kühlschrank")}});
        // The endpoint is set after the fixture has created its fresh home and before the new
        // store is built and loaded.
        ObservedSettings::shared().setValue(TuyaCloud::endpointKey, cloud.endpoint());
        // The fixture's own store doesn't trust the local cloud's certificate. This one is given
        // it as an option, so it takes the old one's place.
        f.tuya = std::make_unique<TuyaStore>(
            f.root, TuyaCloud::Options{.trustedCertificates = {cloud.identity().certificate}});
        wait(f.tuya->load());
        f.tuya->setClientID(FakeTuya::clientID);
        f.tuya->setSecret(FakeTuya::secret);
        f.tapo->setUsername(FakeTapo::defaultUsername);
        f.tapo->setPassword(FakeTapo::defaultPassword);
        f.dirigera->setHost(hub.host());
        // The hub's fingerprint is stored under its host name, so the key must use the same host
        // as the setting above.
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.") + hub.host(), hub.fingerprint());
        wait(f.dirigera->disk().saveToken(hub.token(), hub.host()));
        f.feedHost.serve("/house.json", 200, houseDaily);
        f.feedHost.serve("/studio.json", 200, studioLive(1, measured));
        f.feedHost.serve("/tesla.json", 200, teslaLive(1, measured));
        // The view has to be bound to the new socket store, so it is rebuilt once the setup is
        // done.
        f.build();

        // Requests each peer had received when a store began.
        struct Seen
        {
            // Names the store that began. The counts beside it are totals since the start of the
            // test, not differences between steps.
            QString step;
            qsizetype feeds, plug, cloud, hub;
        };
        QList<Seen> seen;
        // Copies the request counts at the moment a store starts. If a later store had already
        // run, its peer's count would not be zero.
        const auto look = [&](const QString& step) {
            seen.append({step, f.feedHost.requests().size(), tapoPlug.exchanges().size(),
                         cloud.requests().size(), hub.requests().size()});
        };
        // The signals fire for the start and the end alike. Only the start is recorded, which
        // gives five entries for a run.
        QObject::connect(f.feeds.get(), &FeedStore::loadingChanged, [&](bool on) {
            if (on)
                look(QStringLiteral("feeds"));
        });
        QObject::connect(f.live.get(), &LiveStore::loadingChanged, [&](bool on) {
            if (on)
                look(QStringLiteral("live"));
        });
        // This signal is used without an argument, so the slot asks the store whether it has just
        // become busy.
        QObject::connect(f.tapo.get(), &TapoStore::busyChanged, [&] {
            if (f.tapo->busy())
                look(QStringLiteral("tapo"));
        });
        QObject::connect(f.tuya.get(), &TuyaStore::busyChanged, [&] {
            if (f.tuya->busy())
                look(QStringLiteral("tuya"));
        });
        QObject::connect(f.dirigera.get(), &DirigeraStore::busyChanged, [&] {
            if (f.dirigera->busy())
                look(QStringLiteral("dirigera"));
        });

        auto* check = f.view->findChild<QPushButton*>(QStringLiteral("healthRefresh"));
        QVERIFY(check);
        check->click();
        // The run continues after click() returns, so this checks the button while the sources are
        // being read.
        QVERIFY(check->isEnabled());
        // The fifth entry only says that the hub's turn has begun. Waiting until it isn't busy
        // makes sure that its requests are finished too.
        QTRY_VERIFY_WITH_TIMEOUT(seen.size() == 5 && !f.dirigera->busy(), 30000);
        QStringList steps;
        for (const Seen& s : seen)
            steps << s.step;
        QCOMPARE(steps, (QStringList{"feeds", "live", "tapo", "tuya", "dirigera"}));
        // Nothing had reached a later peer when a store began.
        QCOMPARE((QList<qsizetype>{seen[0].feeds, seen[0].plug, seen[0].cloud, seen[0].hub}),
                 (QList<qsizetype>{0, 0, 0, 0}));
        // The feeds have sent their requests by the time the live store starts, so the first step
        // did real work.
        QVERIFY(seen[1].feeds > 0);
        QCOMPARE((QList<qsizetype>{seen[1].plug, seen[1].cloud, seen[1].hub}), (QList<qsizetype>{0, 0, 0}));
        // The live values come from the same host as the feeds, so the total must rise again
        // rather than just be above zero.
        QVERIFY(seen[2].feeds > seen[1].feeds);
        QCOMPARE((QList<qsizetype>{seen[2].plug, seen[2].cloud, seen[2].hub}), (QList<qsizetype>{0, 0, 0}));
        QVERIFY(seen[3].plug > 0);
        QCOMPARE((QList<qsizetype>{seen[3].cloud, seen[3].hub}), (QList<qsizetype>{0, 0}));
        QVERIFY(seen[4].cloud > 0);
        QCOMPARE(seen[4].hub, 0);
        // The hub is last and no later step shows its count, so its own log is checked for the
        // device request.
        QVERIFY(!hub.requests(QByteArrayLiteral("/v1/devices")).isEmpty());
        // After loading, a plug's status is "Lokaler Datenstand"; "Aktuell" therefore shows that
        // the fake plug has really answered.
        QCOMPARE(f.tapo->devices()[0].status, QStringLiteral("Aktuell"));
        QCOMPARE(f.text("dirigeraLine"), QStringLiteral("DIRIGERA: ") + f.dirigera->message());

        // A second press starts a second run.
        check->click();
        // Two runs of five starts make ten entries.
        QTRY_VERIFY_WITH_TIMEOUT(seen.size() == 10 && !f.dirigera->busy(), 30000);
    }
};

ENLUMO_TEST(HealthViewTest)
#include "tst_HealthView.moc"
