/*
 * Runs LiveData and LiveStore against a local HTTP peer, from a single fetch up to a full refresh.
 * A fetched body is cached once it decodes, and the store falls back on cached files when a
 * request fails, marking such readings offline. Each test builds a Fixture with a fresh home, so
 * caches and requests start empty. What the peer serves for a path can be changed between
 * refreshes, which is how failure and recovery are played through.
 */
#include "core/DataError.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/LiveData.h"
#include "feeds/LiveStore.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each body decodes for its feed: 2500 W here, 400 W for the studio, and 3.5 kW, which is 3500 W,
// for the charger.
const QByteArray houseBody = R"({"latest":{"pv_power":2500,"timestamp":"2024-05-01T10:00:00Z"}})";
const QByteArray studioBody =
    R"({"datapoints":{"a":{"p":{"timestamp":"2024-05-01T10:00:00Z","pv_total":400}}}})";
const QByteArray teslaBody = R"({"summary":{"ok":true},"derived":{"estimated_power_kw":3.5}})";
const QByteArray homeBody =
    R"({"generated_at":"2024-05-01T10:00:00Z","appliances":[{"haId":"1","name":"Ofen"}]})";

// Points every feed key at the peer.
void pointFeedsAt(const LocalHttpPeer& peer)
{
    // The retired feeds get a URL as well. A test that finds no request for them then proves that
    // they are skipped, not that they lack an address.
    ConnectionSettings settings;
    for (const char* key : {"house", "studio", "pulsar", "tesla", "teslaHistory", "homeConnect"})
        settings.urls.insert(QLatin1String(key),
                             peer.url(QStringLiteral("/%1.json").arg(QLatin1String(key))).toString());
    ConnectionPreferences::install(settings);
}

// The members are built in this order and destroyed in reverse: data takes the network and store
// takes data, so neither may move above what it is built from.
struct Fixture
{
    LocalHttpPeer peer;
    FeedNetwork network;
    LiveData data{network};
    LiveStore store{data};

    Fixture()
    {
        // Comes before the settings are installed and before a test writes caches, so that nothing
        // from an earlier test is found.
        TestSupport::useFreshHome();
        network.setSslConfiguration(peer.clientConfiguration());
        pointFeedsAt(peer);
    }
    // Covers the three live feeds and the appliances. A path left unserved answers 404.
    void serveAll()
    {
        peer.serve("/house.json", 200, houseBody);
        peer.serve("/studio.json", 200, studioBody);
        peer.serve("/tesla.json", 200, teslaBody);
        peer.serve("/homeConnect.json", 200, homeBody);
    }
};

// Sorted, because the requests of one refresh may arrive in a different order each time.
QStringList paths(const LocalHttpPeer& peer)
{
    QStringList result;
    for (const auto& request : peer.requests())
        result << QString::fromLatin1(request.path);
    result.sort();
    return result;
}

} // namespace

class LiveStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void liveFeedsLeaveOutTheRetiredOnes()
    {
        QCOMPARE(LiveStore::sources(), (QList<Source>{Source::house, Source::studio, Source::tesla}));
    }

    void fetchKeepsTheBodyOnlyWhenItDecodes()
    {
        Fixture f;
        f.peer.serve("/house.json", 200, houseBody);
        const LiveReading reading = TestSupport::wait(f.data.fetch(Source::house));
        QCOMPARE(reading.watts, std::optional<double>(2500));
        QVERIFY(!reading.offline);
        // The cache holds the bytes of the answer as received, not a rewritten form.
        QCOMPARE(AtomicFile::read(LiveData::cacheFile(Source::house)), houseBody);

        f.peer.serve("/house.json", 500, "{}");
        try {
            TestSupport::wait(f.data.fetch(Source::house));
            QFAIL("accepted");
        } catch (const DataError& error) {
            QCOMPARE(error.message(), QStringLiteral("Keine erfolgreiche Serverantwort"));
        }
        // A successful status is not enough: this body has no latest, so it is refused, and the
        // good file from the first fetch must survive both failures.
        f.peer.serve("/house.json", 200, R"({"other":1})");
        QVERIFY_THROWS_EXCEPTION(DataError, TestSupport::wait(f.data.fetch(Source::house)));
        QCOMPARE(AtomicFile::read(LiveData::cacheFile(Source::house)), houseBody);
    }

    void retiredFeedIsNeverRequested()
    {
        Fixture f;
        try {
            TestSupport::wait(f.data.fetch(Source::pulsar));
            QFAIL("accepted");
        } catch (const DataError& error) {
            // The error carries the source's own retirement note, and the peer sees no request at
            // all.
            QCOMPARE(error.message(), *Source(Source::pulsar).retirementNote());
        }
        QVERIFY(f.peer.requests().isEmpty());
    }

    void loadFallsBackOnlyWhenTheLiveFileIsMissing()
    {
        Fixture f;
        // No file at all is an ordinary case and gives an empty result, not an error.
        QVERIFY(!TestSupport::wait(f.data.load(Source::house)));

        // This second cache lies directly in the data folder and is read when the live cache file
        // does not exist.
        const QString feedCache = Paths::dataDirectory() + QStringLiteral("/house.json");
        AtomicFile::write(feedCache, houseBody);
        // A date well in the past shows that fetched comes from the file's modification time and
        // not from the moment of loading.
        const QDateTime stamp(QDate(2024, 4, 1), QTime(8, 0), Qt::UTC);
        QFile file(feedCache);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        const auto fromFeedCache = TestSupport::wait(f.data.load(Source::house));
        QVERIFY(fromFeedCache && fromFeedCache->offline);
        QCOMPARE(fromFeedCache->fetched, stamp);

        // The fallback file is still there and still decodes, yet a damaged live file gives
        // nothing: it does not count as missing.
        AtomicFile::write(LiveData::cacheFile(Source::house), "kaputt");
        QVERIFY(!TestSupport::wait(f.data.load(Source::house)));
    }

    void refreshAppliesEveryFeedAndTheHomeSnapshot()
    {
        Fixture f;
        f.serveAll();
        QSignalSpy loading(&f.store, &LiveStore::loadingChanged);
        TestSupport::wait(f.store.refresh());
        QCOMPARE(f.store.readings().size(), 3);
        QVERIFY(f.store.errors().isEmpty());
        QVERIFY(f.store.lastRefresh());
        QVERIFY(f.store.home() && !f.store.home()->offline);
        QVERIFY(!f.store.homeError());
        // One change when loading starts and one when it ends, however many feeds are fetched.
        QCOMPARE(loading.count(), 2);
        QCOMPARE(paths(f.peer),
                 (QStringList{"/homeConnect.json", "/house.json", "/studio.json", "/tesla.json"}));
        QVERIFY(QFile::exists(LiveData::homeCacheFile()));
    }

    void firstRefreshWithoutNetworkUsesTheCaches()
    {
        Fixture f;
        // The studio has a live cache file, the house only the fallback file and the charger
        // neither, so two readings are expected.
        AtomicFile::write(LiveData::cacheFile(Source::studio), studioBody);
        AtomicFile::write(Paths::dataDirectory() + QStringLiteral("/house.json"), houseBody);
        AtomicFile::write(LiveData::homeCacheFile(), homeBody);
        // Nothing served: every request answers 404.
        TestSupport::wait(f.store.refresh());
        QCOMPARE(f.store.readings().size(), 2);
        for (const LiveReading& reading : f.store.readings())
            QVERIFY(reading.offline);
        // A reading from a cache does not hide the failed request: each live feed has its error.
        QCOMPARE(f.store.errors().keys(), LiveStore::sources());
        QCOMPARE(f.store.errors().value(Source::tesla), QStringLiteral("Keine erfolgreiche Serverantwort"));
        QVERIFY(f.store.home() && f.store.home()->offline);
        QCOMPARE(f.store.homeError(),
                 std::optional<QString>(QStringLiteral("Home-Connect-Serverantwort fehlgeschlagen")));
        // The time of the last refresh is set even when no request succeeded.
        QVERIFY(f.store.lastRefresh());
    }

    void failureThenSuccessAndBack()
    {
        Fixture f;
        TestSupport::wait(f.store.refresh());
        QVERIFY(f.store.readings().isEmpty());
        QVERIFY(!f.store.home());
        QVERIFY(f.store.homeError());

        f.serveAll();
        // Replaces the answer set by serveAll(), so the house fails while the other feeds succeed.
        f.peer.serve("/house.json", 503, "");
        TestSupport::wait(f.store.refresh());
        QVERIFY(f.store.errors().contains(Source::house));
        // The delay of 200 ms makes the house finish after the others, which fixes its place in
        // the list for the check below.
        f.peer.serve("/house.json", 200, houseBody, 200); // answers last
        TestSupport::wait(f.store.refresh());
        QVERIFY(!f.store.errors().contains(Source::house));
        QCOMPARE(f.store.readings().last().source, Source(Source::house)); // replaced, now last
        QVERIFY(!f.store.readings().last().offline);
        QVERIFY(!f.store.homeError());

        f.peer.serve("/tesla.json", 200, R"({"summary":{"ok":false}})");
        TestSupport::wait(f.store.refresh());
        QCOMPARE(f.store.errors().value(Source::tesla), QStringLiteral("Tesla-Abfrage unvollständig"));
        // The earlier 3500 W stay available after the refused answer, but as an offline reading.
        QVERIFY(f.store.reading(Source::tesla)->offline);
        QCOMPARE(f.store.reading(Source::tesla)->watts, std::optional<double>(3500));
    }

    void secondRefreshWhileOneRunsReturnsAtOnce()
    {
        Fixture f;
        f.serveAll();
        // The delay keeps the first refresh running while the second one is asked for.
        f.peer.serve("/house.json", 200, houseBody, 300);
        auto first = f.store.refresh();
        // Loading is already set when refresh() returns its task, before anything waits for it.
        QVERIFY(f.store.loading());
        // Returns without waiting for the first refresh, as the flag still set and the missing
        // refresh time show.
        TestSupport::wait(f.store.refresh());
        QVERIFY(f.store.loading());
        QVERIFY(!f.store.lastRefresh());
        TestSupport::wait(std::move(first));
        QVERIFY(!f.store.loading());
        // Four requests belong to one refresh, so the second call sent none.
        QCOMPARE(f.peer.requests().size(), 4);
    }
};

ENLUMO_TEST(LiveStoreTest)
#include "tst_LiveStore.moc"
