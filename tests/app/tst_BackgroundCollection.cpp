/*
 * Runs the background loop against a local peer and checks what it loads, asks for and publishes.
 * Most tests call startUp() and tick(n) directly, because the tick number decides which work is
 * due; the others run start() with a clock whose sleeps end almost at once. Results are seen from
 * outside, through requests counted by path, files written under the test's home, and signals. The
 * last two classes follow sockets and insights readings from their stored files into the snapshot.
 */
#include "app/BackgroundCollection.h"
#include "app/EnergyStore.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveStore.h"
#include "feeds/LocalData.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/PVMonitorStore.h"
#include "insights/InsightsStore.h"
#include "planning/PlanningStore.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "recovery/RecoveryStore.h"
#include "services/PowerServices.h"
#include "services/SnapshotBuilder.h"
#include "sources/collector/CollectorStore.h"
#include "sources/tapo/TapoMeter.h"
#include "sources/tuya/TuyaArchive.h"
#include "sources/tuya/TuyaStore.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/FakeTuya.h"
#include "support/FeedCaches.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// A fixed time for the menu text, which takes the current time as an argument. Tests of the stores
// use the system clock instead.
const QDateTime now(QDate(2024, 5, 10), QTime(10, 0), Qt::UTC);

LiveReading live(Source source, double watts, int ageSeconds)
{
    LiveReading reading;
    reading.source = source;
    reading.watts = watts;
    // A larger age lies further in the past, so 60 was measured one minute before now.
    reading.measured = now.addSecs(-ageSeconds);
    return reading;
}

// Every feed and the home appliances answer from the local peer, so the loop
// never reaches beyond this machine.
struct Fixture
{
    // Members are initialised in this order. The fresh home comes before the stores, and data
    // comes before store because the store is built on it.
    QString home = TestSupport::useFreshHome();
    LocalHttpPeer peer;
    QTemporaryDir folder;
    FeedNetwork network;
    LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};
    EnergyStore store{data};

    Fixture()
    {
        // Makes the client accept the peer's own certificate; without it the TLS connections would
        // fail.
        network.setSslConfiguration(peer.clientConfiguration());
        // Bounds the wait for each request, so an address that gives no answer cannot hold a test
        // up for long.
        network.setTimeout(1500ms);
        // The live values go through the application's own session.
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        // Each connection key becomes a path on the peer: the key house is asked as /house. The
        // tests count requests by these paths.
        ConnectionSettings settings;
        for (const QString& key : ConnectionSettings::defaults().keys())
            settings.urls.insert(key, peer.url(QLatin1Char('/') + key).toString());
        ConnectionPreferences::install(settings);
        // A stand-alone backup maker that finishes at once with a fixed path.
        store.setBackupMaker([]() -> QCoro::Task<QString> { co_return QStringLiteral("/Sicherungen/x"); });
    }
};

} // namespace

// Each test that needs stores builds its own Fixture, so settings, files and request counts start
// anew. menuText() and cadence() need none, as they call static functions only.
class BackgroundCollectionTest : public QObject
{
    Q_OBJECT

private slots:
    void menuText_data()
    {
        QTest::addColumn<QList<LiveReading>>("readings");
        QTest::addColumn<QString>("text");
        // 812.4 + 300.2 = 1112.6, rounded to 1113 and written with a dot between the thousands.
        QTest::newRow("both current")
            << QList<LiveReading>{live(Source::house, 812.4, 60), live(Source::studio, 300.2, 60)}
            << "1.113 W";
        // 1801 s is one second more than half an hour. With one plant stale, no sum is shown, not
        // even the 812 W still current.
        QTest::newRow("one stale") << QList<LiveReading>{live(Source::house, 812.4, 60),
                                                         live(Source::studio, 300.2, 1801)}
                                   << "PV —";
        // The 7000 W of another source must not stand in for the missing studio reading.
        QTest::newRow("one missing") << QList<LiveReading>{live(Source::house, 812.4, 60),
                                                           live(Source::tesla, 7000, 60)}
                                     << "PV —";
        QTest::newRow("none") << QList<LiveReading>{} << "PV —";
    }
    void menuText()
    {
        QFETCH(QList<LiveReading>, readings);
        QFETCH(QString, text);
        QCOMPARE(BackgroundCollection::menuPowerText(readings, now), text);
    }

    void cadence()
    {
        // The argument is the time a tick has taken, and the pause fills it up to 60 s: 60 - 10 =
        // 50.
        QCOMPARE(BackgroundCollection::pause(10s), std::chrono::milliseconds(50s));
        // A tick longer than a minute would give 60 - 75 = -15; the pause never drops below 1 s
        // here.
        QCOMPARE(BackgroundCollection::pause(75s), std::chrono::milliseconds(1s));
        // The half second left over is raised to the same minimum of 1 s.
        QCOMPARE(BackgroundCollection::pause(59500ms), std::chrono::milliseconds(1s));
        // Zero is divisible by 5, 15 and 1440, yet only the five-tick work runs on tick 0.
        QVERIFY(BackgroundCollection::runsEveryFifth(0) && !BackgroundCollection::runsEveryFifteenth(0) &&
                !BackgroundCollection::runsDaily(0));
        QVERIFY(BackgroundCollection::runsEveryFifth(5) && !BackgroundCollection::runsEveryFifteenth(5));
        QVERIFY(BackgroundCollection::runsEveryFifth(15) && BackgroundCollection::runsEveryFifteenth(15));
        // At one tick a minute, 1440 ticks make a day. Tick 720 is a multiple of 15 but only half
        // a day, so the daily work must not run.
        QVERIFY(BackgroundCollection::runsDaily(1440) && BackgroundCollection::runsEveryFifteenth(1440));
        QVERIFY(!BackgroundCollection::runsDaily(720));
    }

    void startUpLoadsTheSupplyStoreWithThePlanningTariffs()
    {
        Fixture f;
        PlanningConfig planning;
        // A single tariff change with a recognisable date, which is looked for in the supply
        // contracts below.
        planning.tariffs = {TariffChange{QUuid::createUuid(), QStringLiteral("2025-01-01"), 0.3, 0.05, 4}};
        // Written before startUp(), which reads it; a later write would leave the planning store
        // with its defaults.
        AtomicFile::write(LocalData::directory() + QStringLiteral("/planning.json"), planning.encoded());
        // Building the stores loads nothing yet, so readiness afterwards is the work of startUp().
        QVERIFY(!f.store.supply().ready());
        TestSupport::wait(f.store.background().startUp());
        QVERIFY(f.store.planning().ready());
        QVERIFY(f.store.supply().ready());
        QVERIFY2(f.store.supply().writable(), qPrintable(f.store.supply().message()));
        const QList<SupplyContract>& contracts = f.store.supply().config().contracts;
        QVERIFY(contracts.size() >= 2);
        // The date can only come from the tariff file, so the planning store must have been loaded
        // before the supply store took its tariffs over.
        QCOMPARE(contracts.first().from, QStringLiteral("2025-01-01"));
        // The contracts derived from the tariffs are also written to disk during the start-up.
        QVERIFY(QFile::exists(LocalData::directory() + QStringLiteral("/supply-contracts.json")));
    }

    void loadsThenTicksAndPublishesEveryTick()
    {
        Fixture f;
        QList<std::chrono::milliseconds> menuSleeps, tickSleeps;
        int sleeping = 0; // sleeps not yet ended; they refer to this frame
        // Sixteen ticks are numbered 0 to 15, just enough to include the first tick that is due
        // every fifteenth time.
        const int ticks = 16;
        BackgroundCollection::Clock clock;
        clock.now = [] { return QDateTime::currentDateTimeUtc(); };
        // Records what each loop wants to sleep and replaces it with 1 ms. The result tells the
        // loop whether to go on.
        clock.sleep = [&](std::chrono::milliseconds duration) -> QCoro::Task<bool> {
            // The tray loop sleeps for exactly 30 s, while the pauses of the collection lie above
            // 50 s here, so the duration tells the callers apart.
            const bool menu = duration == 30s;
            (menu ? menuSleeps : tickSleeps).append(duration);
            ++sleeping;
            // A real suspension, not a direct return: the event loop gets control between ticks,
            // so network replies can arrive.
            co_await QCoro::sleepFor(1ms);
            --sleeping;
            // The tray loop ends after its first pass; the collection after the ticks.
            co_return !menu && tickSleeps.size() < ticks;
        };
        BackgroundCollection& background = f.store.background();
        background.setClock(clock);
        // Created before start(), so that no finished tick is missed.
        QSignalSpy finished(&background, &BackgroundCollection::tickFinished);

        // Runs each loop up to its first suspension, which is why the tray's first sleep is
        // already recorded when the call returns.
        background.start();
        // The tray text is set at once, without waiting 30 s.
        QCOMPARE(menuSleeps.size(), 1);
        // No live value has arrived yet, so the text is the placeholder.
        QCOMPARE(f.store.menuPowerText(), QStringLiteral("PV —"));
        background.start(); // a second start starts nothing
        QCOMPARE(menuSleeps.size(), 1);

        // Counting the ticks is not enough: the last sleep must also have resumed before this
        // function returns, as it uses the local lists and counter.
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == ticks && sleeping == 0; }, 60000));
        // Tick numbers start at 0, so the sixteenth signal carries 15.
        QCOMPARE(finished.last().first().toLongLong(), qint64(ticks - 1));
        // A pause is 60 s less the tick's own duration, so a value above 50 s also shows that the
        // tick took less than ten.
        for (const auto& pause : tickSleeps)
            QVERIFY(pause > 50s && pause <= 60s);

        // Cached rows, the refresh of the start-up, and the one of tick 15.
        QCOMPARE(f.store.revision(), 3);
        // The planning store loaded among the start-up loads.
        QVERIFY(f.store.planning().ready() && f.store.planning().writable());
        QVERIFY(QFile::exists(LocalData::directory() + QStringLiteral("/planning.json")));
        // The snapshot lies in the group container, apart from the application's own data folder.
        QVERIFY(QFile::exists(Paths::groupContainer() + QStringLiteral("/snapshot.json")));
        QVERIFY(f.store.services().snapshot());
        // Without a Secret Service the read API stays off and says why.
        QVERIFY(f.store.services().status().startsWith(QStringLiteral("API-Schlüssel nicht verfügbar: ")));
        // Live values were asked every tick; the feeds at the start-up and on tick 15.
        int house = 0, history = 0, home = 0;
        // Each comparison adds 1 when it holds and 0 otherwise.
        for (const auto& request : f.peer.requests()) {
            house += request.path == "/house";
            history += request.path == "/teslaHistory";
            home += request.path == "/homeConnect";
        }
        QCOMPARE(history, 2);
        // The house address serves both the live value and the feed: 16 live requests and 2 feed
        // refreshes make 18.
        QCOMPARE(house, ticks + 2);
        QCOMPARE(home, ticks);
    }

    void loadsTheForecastThenEvaluatesTheMonitor()
    {
        Fixture f;
        // Keeps the ticks from asking for live values, which play no part in this test;
        // liveRefreshCanBeSwitchedOff() checks the setting itself.
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        BackgroundCollection& loop = f.store.background();
        // Counts all requests since the peer started, so the expected numbers are totals and not
        // the increase of one step.
        const auto forecastRequests = [&] {
            qsizetype count = 0;
            for (const LocalHttpPeer::Request& request : f.peer.requests())
                count += request.path == "/fusion";
            return count;
        };
        TestSupport::wait(loop.startUp());
        QVERIFY(f.store.fusion().loaded());
        QCOMPARE(forecastRequests(), 1);
        // The monitor was evaluated with the planned ratings.
        const PVMonitorStore& monitor = f.store.pvMonitor();
        // The outcome depends on the planned ratings. With both above zero the monitor has a fixed
        // number of days; if either is missing it explains where to enter them.
        if (monitor.houseKWp() > 0 && monitor.studioKWp() > 0)
            QCOMPARE(monitor.days().size(), qsizetype(PVMonitorStore::evaluatedDays));
        else
            QCOMPARE(monitor.message(),
                     QStringLiteral(
                         "kWp für Haus und Atelier unter Betrieb & Erinnerungen → PV-Planung eintragen."));
        // The forecast keeps its own 900 s wait on the fifteenth tick.
        TestSupport::wait(loop.tick(15));
        // Tick 15 is due by number but comes right after the start-up, well within the 900 s, so
        // the total stays at 1.
        QCOMPARE(forecastRequests(), 1);
    }

    void asksTheSupplyStoreForTheFeedEveryFifthTick()
    {
        Fixture f;
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        BackgroundCollection& loop = f.store.background();
        TestSupport::wait(loop.startUp());
        QVERIFY(f.store.supply().ready());
        const auto feedRequests = [&] {
            qsizetype count = 0;
            for (const LocalHttpPeer::Request& request : f.peer.requests())
                count += request.path == "/cociter";
            return count;
        };
        // Tick 0 counts as a fifth tick, so the supply store is asked without waiting five
        // minutes.
        TestSupport::wait(loop.tick(0));
        QCOMPARE(feedRequests(), 1);
        // The message proves that the request failed, which the waiting time checked next depends
        // on.
        QCOMPARE(f.store.supply().message(),
                 QStringLiteral("COCITER-Collector nicht erreichbar. Lokale Daten bleiben erhalten."));
        // After the failure's five minutes, only a fifth tick asks again.
        f.store.supply().setClock([] { return QDateTime::currentDateTimeUtc().addSecs(400); });
        TestSupport::wait(loop.tick(1));
        QCOMPARE(feedRequests(), 1);
        TestSupport::wait(loop.tick(5));
        // Tick 1 added nothing and tick 5 added one request, so the total is 2.
        QCOMPARE(feedRequests(), 2);
    }

    void externalBackupOnEveryFifthTick()
    {
        Fixture f;
        QTemporaryDir target;
        f.store.recovery().destination(target.path());
        // Choosing a folder already sets a message. It is kept as the baseline, and an unchanged
        // message then means that no backup was tried.
        const QString chosen = f.store.recovery().message();
        TestSupport::wait(f.store.background().tick(5));
        // Off by default: nothing was tried.
        QCOMPARE(f.store.recovery().message(), chosen);
        ObservedSettings::shared().setValue(RecoveryStore::automaticKey, true);
        // Even with the switch on, a tick that is not a multiple of five leaves the backup alone.
        TestSupport::wait(f.store.background().tick(4));
        QCOMPARE(f.store.recovery().message(), chosen);
        TestSupport::wait(f.store.background().tick(5));
        QVERIFY2(f.store.recovery().message() != chosen, qPrintable(f.store.recovery().message()));
        // A changed message could also report a failure, so the backup file itself must be in the
        // chosen folder.
        QVERIFY(!QDir(target.path()).entryList({QStringLiteral("Enlumo-*.json")}, QDir::Files).isEmpty());
    }

    void catchesUpMonthlyReportsOnTheFifthTicks()
    {
        Fixture f;
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        // House rows from September: three completed months before December.
        TestSupport::writeFeedCaches(f.data.root(),
                                     TestSupport::everyDay(QDate(2026, 9, 20), QDate(2026, 12, 9), 3.0), {});
        BackgroundCollection& loop = f.store.background();
        TestSupport::wait(loop.startUp());
        // The first row is the cached one, so the start-up kept the prepared data although the
        // refresh brought no newer rows.
        QCOMPARE(f.store.feeds().rows().first().date, QDate(2026, 9, 20));
        PlanningStore& planning = f.store.planning();
        // Midday in the application's time zone, away from any change of day or month.
        const QDateTime december(QDate(2026, 12, 10), QTime(12, 0), Dates::timeZone());
        // Set after the start-up and before the first tick, so the reports are judged from
        // December and not from the real date.
        planning.setClock([december] { return december; });

        // Switched off: even the first tick makes nothing.
        TestSupport::wait(loop.tick(0));
        QVERIFY(planning.reports().isEmpty());
        // config() is copied, changed and set as a whole; only the report switch differs from the
        // loaded settings.
        PlanningConfig config = planning.config();
        config.monthlyReports = true;
        planning.setConfig(config);
        // The switch is on now, but 4 is not a multiple of five, so the reports have to wait.
        TestSupport::wait(loop.tick(4));
        QVERIFY(planning.reports().isEmpty());
        TestSupport::wait(loop.tick(0));
        // September, October and November are complete; December has only begun and gets no
        // report.
        QCOMPARE(planning.reports().size(), 3);
        // The list runs from the newest month to the oldest.
        QCOMPARE(planning.reports().first().month, QStringLiteral("2026-11"));
        QCOMPARE(planning.reports().last().month, QStringLiteral("2026-09"));
        // The rows begin on 20 September, which leaves 11 of the month's 30 days: 11 x 3.0 = 33.00
        // kWh.
        QCOMPARE(planning.reports().last().lines.first(),
                 QStringLiteral("PV Haus: 33,00 kWh aus 11/30 Tagen."));
        QVERIFY(QFile::exists(LocalData::directory() + QStringLiteral("/monthly-reports.json")));
    }

    void firstTickWaitsForTheStartupStep()
    {
        Fixture f;
        BackgroundCollection::Clock clock;
        clock.now = [] { return QDateTime::currentDateTimeUtc(); };
        // False ends each loop after its first pass, so at most one tick can follow the start-up.
        clock.sleep = [](std::chrono::milliseconds) -> QCoro::Task<bool> { co_return false; };
        BackgroundCollection& background = f.store.background();
        background.setClock(clock);
        QSignalSpy finished(&background, &BackgroundCollection::tickFinished);
        bool stepStarted = false;
        bool release = false;
        int steps = 0;
        // Stays suspended until the test sets release. It refers to local variables, so it has to
        // end before this function does.
        background.setStartupStep([&]() -> QCoro::Task<void> {
            ++steps;
            stepStarted = true;
            while (!release)
                co_await QCoro::sleepFor(5ms);
        });
        background.start();
        // The wait runs the event loop, in which the start-up loads proceed until they reach the
        // step.
        QVERIFY(QTest::qWaitFor([&] { return stepStarted; }, 60000));
        // The start-up loads are done by then; the tick waits for the step.
        QVERIFY(f.store.planning().ready());
        // Gives a tick that wrongly did not wait the time to finish and be counted.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
        release = true;
        // Waits for a signal that comes after release; the count of 0 above shows that none came
        // earlier.
        QVERIFY(finished.wait(60000));
        // The step belongs to the start-up and is not repeated for the tick.
        QCOMPARE(steps, 1);
    }

    void liveRefreshCanBeSwitchedOff()
    {
        Fixture f;
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        // Tick 1 is neither a fifth nor a fifteenth one, so live values would be its only
        // requests, and the peer must see none at all.
        TestSupport::wait(f.store.background().tick(1));
        QVERIFY(f.peer.requests().isEmpty());
        QVERIFY(!f.store.live().lastRefresh());
        // Publishing does not depend on the live refresh: the snapshot is made from what the
        // stores already hold.
        QVERIFY(f.store.services().snapshot());
    }
};

// The Tuya sockets in the loop and in the snapshot.
class BackgroundTuyaTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTuyaOnTickZeroAndEveryFifthWhileTheSwitchIsOn()
    {
        Fixture f;
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        TuyaStore& tuya = f.store.tuya();
        TestSupport::wait(tuya.load());
        // With the credentials present in both rounds, the automatic switch is the only difference
        // between them.
        tuya.setClientID(FakeTuya::clientID);
        tuya.setSecret(FakeTuya::secret);
        // Each refresh of the empty list sets busy and clears it again.
        QSignalSpy busy(&tuya, &TuyaStore::busyChanged);
        BackgroundCollection& loop = f.store.background();
        // Eleven ticks with the switch off, three of them due by number, must not start a refresh.
        for (qint64 n = 0; n <= 10; ++n)
            TestSupport::wait(loop.tick(n));
        QCOMPARE(busy.size(), 0);
        tuya.setAutomatic(true);
        for (qint64 n = 0; n <= 10; ++n)
            TestSupport::wait(loop.tick(n));
        // Each of the three refreshes changes busy twice, on and off again: 3 x 2 = 6.
        QCOMPARE(busy.size(), 6); // ticks 0, 5 and 10
        QCOMPARE(tuya.message(), QStringLiteral("0 von 0 Messsteckdosen abgerufen."));
    }

    void snapshotListsFreshAndStaleSockets()
    {
        Fixture f;
        // A local cloud with one socket of its own, next to the one that is only stored on disk.
        FakeTuya cloud;
        cloud.addSocket(
            FakeTuya::Socket{QStringLiteral("bfNew"), QStringLiteral("Trockner"), true, 4000, 2300, 100});
        // The application's client trusts the peer like any other anchor.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default configuration, which applies to the whole process, rather than to
        // one client.
        tls.addCaCertificate(cloud.identity().certificate);
        QSslConfiguration::setDefaultConfiguration(tls);
        ObservedSettings::shared().setValue(TuyaCloud::endpointKey, cloud.endpoint());
        // Received just now, so its age cannot be the reason why it is listed as not current.
        const TuyaMeter stored{QStringLiteral("bfOld"),
                               QStringLiteral("Kühlschrank"),
                               80.0,
                               230.0,
                               0.4,
                               QDateTime::currentDateTimeUtc(),
                               true,
                               TuyaMeter::cloudStatus};
        // Must be on disk before load(), which takes the stored socket from this file.
        AtomicFile::write(LocalData::directory() + QStringLiteral("/Tuya/devices.json"),
                          TuyaArchive::encode({stored}));

        TuyaStore& tuya = f.store.tuya();
        TestSupport::wait(tuya.load());
        tuya.setClientID(FakeTuya::clientID);
        tuya.setSecret(FakeTuya::secret);
        // Asks for one socket by its identifier. The stored one is not asked, which is why the
        // message says 1 of 1.
        TestSupport::wait(tuya.refresh(QStringLiteral("bfNew")));
        QCOMPARE(tuya.message(), QStringLiteral("1 von 1 Messsteckdosen abgerufen."));

        QList<PowerSource> sockets;
        // The inputs can hold devices of other kinds, so the sockets are picked out by the prefix
        // of their identifier.
        for (const PowerSource& source : f.store.snapshotInputs().devices) {
            if (source.id.startsWith(QStringLiteral("Tuya:")))
                sockets.append(source);
        }
        // Both are listed, the stored one first: a refresh of one socket does not drop the others.
        QCOMPARE(sockets.size(), 2);
        QCOMPARE(sockets[0].id, QStringLiteral("Tuya:bfOld"));
        QCOMPARE(sockets[0].name, QStringLiteral("Kühlschrank"));
        QVERIFY(!sockets[0].current); // loaded from the file: never current
        QCOMPARE(sockets[1].id, QStringLiteral("Tuya:bfNew"));
        QCOMPARE(sockets[1].name, QStringLiteral("Trockner"));
        // The cloud's value of 4000 arrives as 400.0 W, so it is read in tenths of a watt.
        QCOMPARE(sockets[1].watts, 400.0);
        QVERIFY(sockets[1].current);
    }
};

// The insights in the loop and in the snapshot.
class BackgroundInsightsTest : public QObject
{
    Q_OBJECT

    static TapoMeter plug(const QString& id, const QString& name, double watts, const QDateTime& received)
    {
        // Only the identifier, name, power and time vary between the test's plugs. The status is
        // the current one for all, so differences in the result come from the time.
        TapoMeter meter;
        meter.id = id;
        meter.host = QStringLiteral("192.168.1.20");
        meter.name = name;
        meter.model = QStringLiteral("P110");
        meter.watts = watts;
        meter.received = received;
        meter.status = TapoMeter::currentStatus;
        return meter;
    }

private slots:
    void loadsAtStartAndRefreshesEveryFifthTick()
    {
        Fixture f;
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        InsightsStore& insights = f.store.insights();
        BackgroundCollection& loop = f.store.background();
        TestSupport::wait(loop.startUp());
        QVERIFY(insights.ready());
        // Created after the start-up, so the signals of loading are not counted.
        QSignalSpy busy(&insights, &InsightsStore::busyChanged);
        for (qint64 n = 0; n <= 10; ++n)
            TestSupport::wait(loop.tick(n));
        // Three refreshes that each set and clear busy give 3 x 2 = 6 signals.
        QCOMPARE(busy.size(), 6); // ticks 0, 5 and 10
    }

    void snapshotCarriesTheNewestInsightsReadings()
    {
        Fixture f;
        // Hides the fixed time of the same name. The minus binds before %, so a remainder of 123
        // ms is added as -123.
        const QDateTime now =
            QDateTime::currentDateTimeUtc().addMSecs(-QDateTime::currentMSecsSinceEpoch() % 1000);
        const QString root = LocalData::directory();
        InsightsConfig config;
        config.profiles.append(
            DeviceProfile(QStringLiteral("Tuya:bf1"), QStringLiteral("Kühlschrank Küche")));
        config.profiles.append(DeviceProfile(QStringLiteral("Tapo:a"), QStringLiteral("Waschmaschine")));
        // Read back through the energy store below, which shows that this setting leaves the
        // insights store.
        config.studioCommissioned = QStringLiteral("2023-05-01");
        AtomicFile::write(root + QStringLiteral("/insights.json"), config.encoded());
        const TuyaMeter socket{
            QStringLiteral("bf1"), QStringLiteral("Kühlschrank"), 80.0, 230.0, 0.4, now.addSecs(-30), true,
            TuyaMeter::cloudStatus};
        AtomicFile::write(root + QStringLiteral("/Tuya/devices.json"), TuyaArchive::encode({socket}));
        const QString day = Dates::key(now);
        // Plug a has two readings, b one that is ten minutes old, and c one that lies two minutes
        // ahead of now.
        HistoryDatabase(root).append(QList<TapoMeter>{plug("a", "Waschmaschine", 400, now.addSecs(-120)),
                                                      plug("a", "Waschmaschine", 450, now.addSecs(-60)),
                                                      plug("b", "Trockner", 30, now.addSecs(-600)),
                                                      plug("c", "Herd", 900, now.addSecs(120))},
                                     QStringLiteral("Tapo/history-") + day + QStringLiteral(".jsonl"));

        // The two stores are loaded directly, without startUp(), so no feed is refreshed and no
        // tick changes the readings.
        TestSupport::wait(f.store.tuya().load());
        TestSupport::wait(f.store.insights().load());
        QCOMPARE(f.store.balanceStudioCommissioned(), std::optional<QString>(QStringLiteral("2023-05-01")));

        // Builds the snapshot and parses its JSON again, so the comparison covers what a reader of
        // the published file gets.
        const QByteArray bytes = SnapshotBuilder::build(f.store.snapshotInputs(), now).toJson();
        const QList<PowerSource> sources = PowerSnapshot::fromJson(bytes).sources;
        // A source's time is optional and in UTC; the expected values are brought to the same
        // form.
        const auto utc = [](const QDateTime& t) { return std::optional<QDateTime>(t.toUTC()); };
        // One entry per device, in the order of the identifiers. Of a's two readings the later one
        // counts, 450 W. At 60 s it is current, while b's 600 s are too old.
        const QList<PowerSource> expected{
            {QStringLiteral("Tapo:a"), QStringLiteral("Waschmaschine"), 450.0, utc(now.addSecs(-60)), true},
            // Adopted with the name the history gives.
            {QStringLiteral("Tapo:b"), QStringLiteral("Trockner"), 30.0, utc(now.addSecs(-600)), false},
            // Ahead of now.
            {QStringLiteral("Tapo:c"), QStringLiteral("Herd"), 900.0, utc(now.addSecs(120)), false},
            // The socket's own entry, under the profile's name.
            {QStringLiteral("Tuya:bf1"), QStringLiteral("Kühlschrank Küche"), 80.0, utc(now.addSecs(-30)),
             f.store.tuya().devices().first().fresh(QDateTime::currentDateTimeUtc())},
        };
        QCOMPARE(sources, expected);
    }

    // The insights keep every day of the collector: its points stand in the
    // snapshot under their profiles' names, also those older than the
    // collector's 7-day window, as not current.
    void snapshotListsTheCollectorsPointsAsTheInsightsKnowThem()
    {
        Fixture f;
        const QDateTime now =
            QDateTime::currentDateTimeUtc().addMSecs(-QDateTime::currentMSecsSinceEpoch() % 1000);
        const QString root = LocalData::directory();
        InsightsConfig config;
        // The profile's name differs from the collector's "Altbau", so the result shows which of
        // the two was used.
        config.profiles.append(DeviceProfile(QStringLiteral("HTTP:alt"), QStringLiteral("Altbau Keller")));
        AtomicFile::write(root + QStringLiteral("/insights.json"), config.encoded());
        // The window's first day, as the collector counts it back from now.
        const QDateTime firstDay =
            Dates::startOfDay(Dates::day(now.addSecs(-CollectorStore::historyWindowSeconds)));
        // Power and sequence are the same for every point; only source, device, name and time
        // matter here.
        const auto record = [](const QString& source, const QString& device, const QString& name,
                               const QDateTime& received) {
            CollectorRecord value;
            value.sequence = 1;
            value.source = source;
            value.device = device;
            value.name = name;
            value.received = received;
            value.watts = 120;
            return value;
        };
        // The first two points lie 300 s on either side of the window's first midnight, so one is
        // just inside and the other belongs to the day before.
        const QList<CollectorRecord> records{
            record(QStringLiteral("HTTP"), QStringLiteral("alt"), QStringLiteral("Altbau"),
                   firstDay.addSecs(300)),
            record(QStringLiteral("HTTP"), QStringLiteral("uralt"), QStringLiteral("Uraltbau"),
                   firstDay.addSecs(-300)),
            record(QStringLiteral("Feed"), QStringLiteral("house"), QStringLiteral("Haus"),
                   now.addSecs(-600)),
            record(QStringLiteral("MQTT"), QStringLiteral("x"), QStringLiteral("Werkstatt"),
                   now.addSecs(-600)),
        };
        HistoryDatabase database(root);
        // Appended one by one, because the history file is chosen by each record's own day and the
        // records span several days.
        for (const CollectorRecord& value : records)
            database.append(QList<CollectorRecord>{value}, QStringLiteral("Collector/history-") +
                                                               Dates::key(value.received) +
                                                               QStringLiteral(".jsonl"));

        // Both stores read the same history, but the collector keeps its window only while the
        // insights keep every day.
        TestSupport::wait(f.store.collector().readHistory());
        TestSupport::wait(f.store.insights().load());
        // What the page "Alle Messpunkte" lists: its window only.
        QStringList points;
        for (const CollectorRecord& value : f.store.collector().latest())
            points.append(value.name);
        // "Uraltbau" is missing, as it is 300 s too old for the window; the snapshot below must
        // still list it.
        QCOMPARE(points, (QStringList{QStringLiteral("Altbau"), QStringLiteral("Haus"),
                                      QStringLiteral("Werkstatt")}));

        // Goes through the real publishing step, and the result is read back from the file it
        // writes.
        TestSupport::wait(f.store.services().publish(f.store.snapshotInputs(), now));
        const PowerSnapshot published = PowerSnapshot::fromJson(
            AtomicFile::read(Paths::groupContainer() + QStringLiteral("/snapshot.json")));
        // Each source becomes one line of identifier, name and currentness, so a failed comparison
        // shows all three.
        QStringList listed;
        for (const PowerSource& source : published.sources)
            listed.append(QStringLiteral("%1 %2 %3")
                              .arg(source.id, source.name,
                                   source.current ? QStringLiteral("true") : QStringLiteral("false")));
        // Haus and Werkstatt are both 600 s old, yet only the feed's point is current: age alone
        // does not decide, the source counts too.
        QCOMPARE(listed, (QStringList{
                             QStringLiteral("Feed:house Haus true"),
                             // The profile's name, not the collector's.
                             QStringLiteral("HTTP:alt Altbau Keller false"),
                             // Older than the window: still there, not current.
                             QStringLiteral("HTTP:uralt Uraltbau false"),
                             QStringLiteral("MQTT:x Werkstatt false"),
                         }));
    }
};

// The .moc file is included after the classes because they declare Q_OBJECT in a source file, and
// the generated code needs their full definitions.
ENLUMO_TEST(BackgroundInsightsTest)
ENLUMO_TEST(BackgroundTuyaTest)
ENLUMO_TEST(BackgroundCollectionTest)
#include "tst_BackgroundCollection.moc"
