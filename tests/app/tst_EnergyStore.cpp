/*
 * Runs the store against a local peer and checks how it loads start data, refreshes the feeds and
 * makes backups. Tests that need a store build their own Fixture, so each begins with fresh
 * counters and an empty request log. The store's work comes back as tasks that TestSupport::wait
 * runs to the end; the tests of overlapping calls hold on to the first task and wait for it after
 * the second. Outcomes are read from the per-feed states, the merged rows, the revision counter
 * and the change signals.
 */
#include "app/EnergyStore.h"
#include "core/DataError.h"
#include "economics/PVInvestmentStore.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/FeedNetwork.h"
#include "feeds/LocalData.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

using namespace std::chrono_literals;

const QByteArray houseBody =
    R"({"daily":{"2026-10-01":{"total":12.5},"2026-10-02":{"total":10}},"lifetime":100})";
const QByteArray studioBody = R"({"generation":{"this_day":{"2026-10-01":2.5}}})";
const QByteArray teslaBody = R"({"summary":{"ok":true},"derived":{"lifetime_energy_kwh":42}})";
const QByteArray historyBody = R"({"schema":"tesla_charger_history_v1","sessions":[]})";

// A data folder of its own and a feed session that trusts the local peer,
// every feed pointing at the peer under its raw value.
struct Fixture
{
    // The order of these members matters: data is built from folder and network, and store from
    // data. Destruction runs the other way, so the store goes first.
    LocalHttpPeer peer;
    QTemporaryDir folder;
    FeedNetwork network;
    LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};
    EnergyStore store{data};
    int backups = 0;

    Fixture()
    {
        network.setSslConfiguration(peer.clientConfiguration());
        // The delays in the tests are chosen around this limit: answers after 600 or 800 ms still
        // arrive, one after 4000 ms fails.
        network.setTimeout(1500ms);
        ConnectionSettings settings;
        // Every source gets an address, so house asks for /house. That includes pulsar, which
        // serveAll leaves unanswered and which a refresh must not request.
        for (Source source : Source::allCases())
            settings.urls.insert(source.rawValue(),
                                 peer.url(QLatin1Char('/') + source.rawValue()).toString());
        ConnectionPreferences::install(settings);
        // The lambda keeps a pointer to this fixture, so the fixture must stay in place while the
        // store can still call it. The trailing slash is deliberate input: the message is expected
        // to show just the last folder name.
        store.setBackupMaker([this]() -> QCoro::Task<QString> {
            ++backups;
            co_return QStringLiteral("/daten/Sicherungen/2026-10-02-081500/");
        });
    }
    void serveAll(int slowStudioMs = 0)
    {
        peer.serve("/house", 200, houseBody);
        peer.serve("/studio", 200, studioBody, slowStudioMs);
        peer.serve("/tesla", 200, teslaBody);
        peer.serve("/teslaHistory", 200, historyBody);
    }
};

// Takes a pointer instead of capturing, because a coroutine copies its parameters into its own
// frame but reads captures from the lambda object. The counter goes up only after the 300 ms
// pause, so it counts finished backups.
QCoro::Task<QString> slowBackup(int* made)
{
    QTimer timer;
    timer.start(300ms);
    co_await timer;
    ++*made;
    co_return QStringLiteral("/daten/Sicherungen/langsam");
}

} // namespace

class EnergyStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void startsEmptyWithOneStatePerFeed()
    {
        Fixture f;
        QCOMPARE(f.store.states().size(), qsizetype(Source::allCases().size()));
        for (qsizetype i = 0; i < f.store.states().size(); ++i)
            QCOMPARE(f.store.states().at(i), SourceState(Source::allCases()[i]));
        QVERIFY(f.store.rows().isEmpty());
        QCOMPARE(f.store.revision(), 0);
        QCOMPARE(f.store.menuPowerText(), QStringLiteral("PV —"));
        QCOMPARE(f.store.backupMessage(), QStringLiteral("Noch keine Sicherung in dieser Sitzung."));
        // The studio plant's seed until the investments have loaded, then theirs.
        QCOMPARE(f.store.balanceStudioCommissioned(), std::optional<QString>(QStringLiteral("2023-05-01")));
        // This is a copy, so the change takes effect only through setPlants. The second entry is
        // the studio plant: editing it moves the date, and a list holding just the first entry
        // gives no date at all.
        QList<PVInvestment> plants = f.store.investments().plants();
        plants[1].commissioned = QStringLiteral("2023-06-12");
        f.store.investments().setPlants(plants);
        QCOMPARE(f.store.balanceStudioCommissioned(), std::optional<QString>(QStringLiteral("2023-06-12")));
        f.store.investments().setPlants({plants[0]});
        QCOMPARE(f.store.balanceStudioCommissioned(), std::nullopt);
    }

    void cachedRowsComeFromTheStartDataOnce()
    {
        Fixture f;
        QSignalSpy revisions(&f.store, &EnergyStore::revisionChanged);
        TestSupport::wait(f.store.loadCachedRows());
        QCOMPARE(f.store.revision(), 1);
        QVERIFY(f.store.rows().size() > 700);
        for (const SourceState& state : f.store.states()) {
            QVERIFY2(state.reading, qPrintable(state.source.rawValue()));
            QVERIFY(state.cached);
        }

        // The second call must do nothing: the revision stays at 1 and no further signal is sent.
        // The empty request log shows that the rows came without the network.
        TestSupport::wait(f.store.loadCachedRows());
        QCOMPARE(f.store.revision(), 1);
        QCOMPARE(revisions.size(), 1);
        QVERIFY(f.peer.requests().isEmpty());
    }

    void refreshWritesEachFeedAsItArrives()
    {
        Fixture f;
        f.serveAll(800);
        // Leaves every state marked as cached, which the arrival check below relies on: a feed
        // counts as arrived once that mark is gone.
        TestSupport::wait(f.store.loadCachedRows());
        const qint64 before = f.store.revision();

        // Which feed had changed, each time the states were written.
        QList<Source> arrivals;
        connect(&f.store, &EnergyStore::statesChanged, this, [&] {
            for (const SourceState& state : f.store.states()) {
                if (!state.cached && !arrivals.contains(state.source))
                    arrivals << state.source;
            }
        });
        QSignalSpy rowsChanged(&f.store, &EnergyStore::rowsChanged);
        QSignalSpy loading(&f.store, &EnergyStore::loadingChanged);

        TestSupport::wait(f.store.refresh());

        // Gathered only for the failure text, so a missing arrival shows what each feed reported.
        QStringList messages;
        for (const SourceState& state : f.store.states())
            messages << state.source.rawValue() + QStringLiteral(": ") + state.message;
        QVERIFY2(arrivals.size() == 4, qPrintable(messages.join(QStringLiteral("; "))));
        // Studio answers 800 ms late, so its last place shows that the other feeds were written
        // without waiting for it.
        QCOMPARE(arrivals.last(), Source(Source::studio)); // the slow one comes last
        // Four feeds arrive, yet the rows change once and the revision rises by one: states are
        // written per feed, rows once per refresh.
        QCOMPARE(rowsChanged.size(), 1);
        QCOMPARE(f.store.revision(), before + 1);
        // The retired feed's start data still counts.
        QCOMPARE(f.store.rows().first().date, f.store.state(Source::pulsar).reading->daily.begin()->first);
        QCOMPARE(f.store.state(Source::house).message, QStringLiteral("Geladen"));
        QVERIFY(f.store.state(Source::house).reading->daily.contains(QDate(2026, 10, 2)));
        QVERIFY(f.store.state(Source::pulsar).cached);
        QVERIFY(f.store.state(Source::pulsar).reading);
        for (const LocalHttpPeer::Request& request : f.peer.requests())
            QVERIFY(request.path != "/pulsar");
        // Two signals for one refresh: loading goes on, then off.
        QCOMPARE(loading.size(), 2);
        QVERIFY(!f.store.loading());
    }

    void failedFetchKeepsTheLastGoodReading()
    {
        Fixture f;
        f.serveAll();
        TestSupport::wait(f.store.refresh());
        // A copy taken before the second refresh, to compare the kept reading and its fetch time
        // with.
        const SourceState good = f.store.state(Source::studio);
        QVERIFY(good.fetched);

        f.peer.serve("/studio", 200, studioBody, 4000); // beyond the session's time-out
        // Together with the late studio answer this covers two kinds of failure, a time-out and an
        // HTTP error status.
        f.peer.serve("/tesla", 503, "");
        TestSupport::wait(f.store.refresh());

        for (Source failed : {Source::studio, Source::tesla}) {
            const SourceState state = f.store.state(failed);
            // Only the start is compared, because the rest is the error text and differs between
            // the two failures.
            QVERIFY2(state.message.startsWith(QStringLiteral("Lokaler Datenstand; Abruf fehlgeschlagen: ")),
                     qPrintable(state.message));
            QVERIFY(state.cached);
        }
        QCOMPARE(f.store.state(Source::studio).reading, good.reading);
        QCOMPARE(f.store.state(Source::studio).fetched, good.fetched);
        QCOMPARE(f.store.state(Source::house).message, QStringLiteral("Geladen"));
        // The served bodies hold just a few days, so this many rows means that refresh brings in
        // the start data even without a call to loadCachedRows.
        QVERIFY(f.store.rows().size() > 700);
    }

    void refreshWhileOneRunsReturnsAtOnce()
    {
        Fixture f;
        f.serveAll(600);
        // The task starts running when it is called, not when it is waited for, so loading is
        // already true on the next line.
        auto first = f.store.refresh();
        QVERIFY(f.store.loading());
        QElapsedTimer clock;
        clock.start();
        TestSupport::wait(f.store.refresh());
        // The peer delays studio by 600 ms; a second refresh that waited for the first would take
        // longer than this limit.
        QVERIFY(clock.elapsed() < 300);
        TestSupport::wait(std::move(first));
        // One request for each served feed; a second real refresh would have made it eight.
        QCOMPARE(f.peer.requests().size(), qsizetype(4));
    }

    void firstRefreshBacksUpAndLaterOnesWaitSixHours()
    {
        Fixture f;
        f.serveAll();
        // A backup made by hand does not count as the refresh's own: the first refresh still makes
        // one, taking the count from 1 to 2, and the second refresh leaves it at 2.
        TestSupport::wait(f.store.backup()); // made by hand just before
        QCOMPARE(f.backups, 1);
        TestSupport::wait(f.store.refresh());
        QCOMPARE(f.backups, 2);
        QCOMPARE(
            f.store.backupMessage(),
            QStringLiteral(
                "Gesichert: 2026-10-02-081500 · bis zu 32 lokale Stände; Reflink-Kopien wenn verfügbar"));
        TestSupport::wait(f.store.refresh());
        QCOMPARE(f.backups, 2);
    }

    void failedBackupIsReportedAndTheDefaultSnapshots()
    {
        Fixture f;
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is then stored in the task and reaches the store when it awaits the result.
        f.store.setBackupMaker([]() -> QCoro::Task<QString> {
            throw DataError::schema(QStringLiteral("Datenordner nicht lesbar."));
            co_return QString();
        });
        TestSupport::wait(f.store.backup());
        QCOMPARE(f.store.backupMessage(),
                 QStringLiteral("Sicherung fehlgeschlagen: Datenordner nicht lesbar."));
        QVERIFY(!f.store.backingUp());

        // An empty maker goes back to the data folder's own snapshots.
        f.store.setBackupMaker({});
        TestSupport::wait(f.store.backup());
        // Only the two ends are compared, since the folder name in between comes from the snapshot
        // itself.
        QVERIFY2(f.store.backupMessage().startsWith(QStringLiteral("Gesichert: ")),
                 qPrintable(f.store.backupMessage()));
        QVERIFY(f.store.backupMessage().endsWith(
            QStringLiteral(" · bis zu 32 lokale Stände; Reflink-Kopien wenn verfügbar")));
    }

    void backupWhileOneRunsReturnsAtOnce()
    {
        Fixture f;
        int made = 0;
        f.store.setBackupMaker([&made] { return slowBackup(&made); });
        auto running = f.store.backup();
        QVERIFY(f.store.backingUp());
        TestSupport::wait(f.store.backup());
        // The second call has returned while the first is still in its 300 ms pause, so no result
        // has been reported yet.
        QCOMPARE(f.store.backupMessage(), QStringLiteral("Noch keine Sicherung in dieser Sitzung."));
        TestSupport::wait(std::move(running));
        QCOMPARE(made, 1);
        QCOMPARE(
            f.store.backupMessage(),
            QStringLiteral("Gesichert: langsam · bis zu 32 lokale Stände; Reflink-Kopien wenn verfügbar"));
    }

    void scheduledBackupsJoinThePendingOne()
    {
        Fixture f;
        QElapsedTimer clock;
        clock.start();
        // Five requests over about half a second, all inside the two-second delay that applies
        // when no backup exists yet.
        for (int i = 0; i < 5; ++i) {
            f.store.scheduleBackup();
            QTest::qWait(100);
        }
        QCOMPARE(f.backups, 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.backups, 1, 4000);
        // Slightly under 2000 ms, to leave room for timer inaccuracy.
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY(!f.store.backupScheduled());
        // Separate timers for the five requests would fire about 100 ms apart, so this pause is
        // long enough to catch an extra backup.
        QTest::qWait(300);
        QCOMPARE(f.backups, 1);
    }

    // The delay is what remains of 600 s since the last backup, but at least 2 s. After 100 s, 500
    // s remain, giving 500000 ms; after 599 s only 1 s remains, so the minimum of 2000 ms applies,
    // as it does after an hour.
    void deferredBackupDelay_data()
    {
        QTest::addColumn<std::optional<int>>("secondsSinceBackup");
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("no backup yet") << std::optional<int>() << qint64(2000);
        QTest::newRow("100 s after one") << std::optional(100) << qint64(500000);
        QTest::newRow("599 s after one") << std::optional(599) << qint64(2000);
        QTest::newRow("an hour after one") << std::optional(3600) << qint64(2000);
    }
    void deferredBackupDelay()
    {
        QFETCH(std::optional<int>, secondsSinceBackup);
        QFETCH(qint64, delayMs);
        // The same instant serves as now and as the base for the last backup, so the result is
        // exact and needs no waiting.
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> last;
        if (secondsSinceBackup)
            last = now - std::chrono::seconds(*secondsSinceBackup);
        QCOMPARE(EnergyStore::deferredBackupDelay(last, now).count(), delayMs);
    }

    void settersNotifyOnlyOnChange()
    {
        Fixture f;
        QSignalSpy requests(&f.store, &EnergyStore::navigationRequestChanged);
        f.store.setNavigationRequest(QStringLiteral("Überblick"));
        f.store.setNavigationRequest(QStringLiteral("Überblick"));
        f.store.setNavigationRequest(std::nullopt);
        // Three calls but two changes: setting the text and clearing it. Repeating the same text
        // sends nothing.
        QCOMPARE(requests.size(), 2);
        QSignalSpy texts(&f.store, &EnergyStore::menuPowerTextChanged);
        // This is the text the store starts with, so even the first call is no change.
        f.store.setMenuPowerText(QStringLiteral("PV —"));
        QCOMPARE(texts.size(), 0);
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
ENLUMO_TEST(EnergyStoreTest)
#include "tst_EnergyStore.moc"
