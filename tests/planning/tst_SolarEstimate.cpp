/*
 * Runs the solar forecast of the planning store against a local encrypted peer in place of the
 * public service. A fixture writes a planning file, points the service setting at the peer and
 * loads the store; a refresh then asks for the house array and after it the studio array, adds up
 * what both answers share and writes one cache file. The outcome is read from the store's message
 * and forecast, the cache file and the requests the peer saw. Settings and network setup are
 * shared objects, so they must be set before the refresh that uses them.
 */
#include "feeds/FeedNetwork.h"
#include "planning/PlanningDisk.h"
#include "planning/PlanningStore.h"
#include "planning/SolarAnswer.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

namespace {

const QString unavailable =
    QStringLiteral("Forecast.Solar nicht verfügbar oder Kontingent erreicht. Später erneut versuchen.");
const QString saved = QStringLiteral("PV-Prognose lokal gespeichert.");
const QString reused = QStringLiteral("Prognose liegt lokal vor; nächster Abruf nach einer Stunde möglich.");

// Latitude, longitude, tilt, azimuth and kWp of one array. The peer answers by exact path, so a
// change to the numbers in siteConfig or to how they are written must be made here too.
const QByteArray housePath = "/estimate/50.88/4.7/35/0/9.2";
const QByteArray studioPath = "/estimate/50.88/4.7/35/0/1.8";

// An answer as the service gives it, with only the members read.
QByteArray answer(const QJsonObject& days, const QJsonObject& watts = {},
                  const std::optional<QString>& zone = QStringLiteral("Europe/Brussels"))
{
    QJsonObject result{{"watt_hours_day", days}, {"watt_hours", QJsonObject{{"2026-12-17 09:00:00", 1}}}};
    if (!watts.isEmpty())
        result.insert("watts", watts);
    QJsonObject info{{"place", "Leuven"}};
    if (zone)
        info.insert("timezone", *zone);
    return QJsonDocument(
               QJsonObject{{"result", result}, {"message", QJsonObject{{"code", 0}, {"info", info}}}})
        .toJson(QJsonDocument::Compact);
}

// A file that can't be opened reads as empty, so a missing cache shows up as a failed comparison
// and not as an error of its own.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Position and consent are set by hand because a request needs both; the studio rating is a
// parameter so that a test can take it away with 0.
PlanningConfig siteConfig(double studioKWp = 1.8)
{
    PlanningConfig config;
    config.applyConfirmedPlantRatings();
    config.latitude = 50.88;
    config.longitude = 4.7;
    config.forecastConsent = true;
    config.arrays[1].kWp = studioKWp;
    return config;
}

// A loaded store over a planning file of the given configuration, asking the peer.
struct Fixture
{
    LocalHttpPeer peer;
    std::unique_ptr<PlanningStore> store;

    explicit Fixture(const PlanningConfig& config = siteConfig())
    {
        QDir().mkpath(Paths::dataDirectory());
        // The file has to be there before the store loads, since consent, position and ratings
        // reach the store through it.
        AtomicFile::write(Paths::dataDirectory() + QStringLiteral("/planning.json"), config.encoded());
        // The peer has its own certificate setup; the shared network object must take it over
        // before the first request.
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        ObservedSettings::shared().setValue(PlanningDisk::serviceKey,
                                            peer.url(QStringLiteral("/")).toString());
        store = std::make_unique<PlanningStore>();
        TestSupport::wait(store->load());
    }

    QString cachePath() const { return Paths::dataDirectory() + QStringLiteral("/solar-forecast.json"); }
    void refresh() { TestSupport::wait(store->refreshForecast()); }
    // Keeps the order of arrival, so a test can check which array was asked first.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> list;
        for (const LocalHttpPeer::Request& request : peer.requests())
            list << request.path;
        return list;
    }
};

} // namespace

class SolarEstimateTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Without a fresh home, the
    // cache of one row could be reused by the next, and no request would be made.
    void init() { TestSupport::useFreshHome(); }

    void theKeyNamesSiteAndArrays()
    {
        PlanningConfig config = siteConfig();
        config.arrays[0].kWp = 8;
        config.arrays[0].tilt = 45;
        config.arrays[0].azimuth = -15;
        // Numbers are written in a fixed form, 8 as 8.0 but the angles without decimals. Another
        // spelling would make the same site look like a new one.
        QCOMPARE(PlanningDisk::key(config), QStringLiteral("50.88|4.7|Haus:8.0:45:-15|Atelier:1.8:35:0"));
        // The inverter limit is not part of it.
        config.arrays[0].inverterLimitKW = 3.3;
        // A changed limit therefore leaves a stored estimate valid for this configuration.
        QCOMPARE(PlanningDisk::key(config), QStringLiteral("50.88|4.7|Haus:8.0:45:-15|Atelier:1.8:35:0"));
    }

    void noRequestWithoutRatingOrConsent_data()
    {
        QTest::addColumn<double>("studioKWp");
        QTest::addColumn<bool>("consent");
        // One array without a rating is enough to stop the refresh, even though the house could be
        // asked alone.
        QTest::newRow("0 kWp") << 0.0 << true;
        QTest::newRow("no consent") << 1.8 << false;
    }
    void noRequestWithoutRatingOrConsent()
    {
        QFETCH(double, studioKWp);
        QFETCH(bool, consent);
        PlanningConfig config = siteConfig(studioKWp);
        config.forecastConsent = consent;
        Fixture f(config);
        f.refresh();
        QCOMPARE(f.store->message(),
                 QStringLiteral("Standortfreigabe und Leistung beider Anlagen erforderlich."));
        // The refusal comes before the network: not even the house request is sent.
        QVERIFY(f.peer.requests().isEmpty());
        QVERIFY(!f.store->forecast());
    }

    void bothArraysAreAskedAndCombined()
    {
        Fixture f;
        f.peer.serve(housePath, 200,
                     answer({{"2026-12-17", 12345}, {"2026-12-18", 2000}, {"2026-12-19", 1000}},
                            {{"2026-12-17 09:00:00", 100}, {"2026-12-17 10:00:00", 300}}));
        // The studio has no 19 December and no 09:00 value, so both drop out of the sum. Its -0.0
        // is not below zero and counts as a valid day.
        f.peer.serve(studioPath, 200,
                     answer({{"2026-12-17", 1000}, {"2026-12-18", -0.0}}, {{"2026-12-17 10:00:00", 50}}));
        f.refresh();
        QCOMPARE(f.store->message(), saved);
        QCOMPARE(f.paths(), (QList<QByteArray>{housePath, studioPath}));
        // The requests must carry neither credentials nor cookies.
        for (const LocalHttpPeer::Request& request : f.peer.requests())
            QVERIFY(!request.headers.contains("authorization") && !request.headers.contains("cookie"));
        const SolarForecast forecast = *f.store->forecast();
        QCOMPARE(forecast.days.keys(), (QStringList{"2026-12-17", "2026-12-18"}));
        // 12345 Wh + 1000 Wh = 13345 Wh, kept as 13.345 kWh.
        QCOMPARE(forecast.days["2026-12-17"], 13.345);
        QCOMPARE(forecast.days["2026-12-18"], 2.0);
        // Power stays in watts: 300 + 50 at 10:00, the one time both answers have.
        QCOMPARE(forecast.watts, (QMap<QString, double>{{"2026-12-17 10:00:00", 350}}));
        QCOMPARE(forecast.timezone, QStringLiteral("Europe/Brussels"));
        QCOMPARE(forecast.configKey, PlanningDisk::key(f.store->config()));
        // The cache must decode to the same forecast as the one in memory, or a restart would show
        // other numbers.
        QCOMPARE(SolarForecast::decode(readFile(f.cachePath())), forecast);
    }

    void theAnswerRules_data()
    {
        QTest::addColumn<QByteArray>("house");
        QTest::addColumn<QByteArray>("studio");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QString>("zone");
        const QJsonObject two{{"2026-12-17", 1000}, {"2026-12-18", 1000}};
        // A negative value costs just its own day; the rest of the answer stays in use.
        QTest::newRow("negative day dropped")
            << answer(two) << answer({{"2026-12-17", 1000}, {"2026-12-18", -1}}) << saved
            << QStringList{"2026-12-17"} << "Europe/Brussels";
        // The first answer sets the zone to match, and a missing zone in the second counts as a
        // different one.
        QTest::newRow("zone only in the first")
            << answer(two) << answer(two, {}, std::nullopt) << "Abweichende Zeitzonen in den PV-Prognosen."
            << QStringList() << QString();
        // The other way round there is nothing to contradict yet, so the zone of the second answer
        // is taken for the whole forecast.
        QTest::newRow("zone only in the second")
            << answer(two, {}, std::nullopt) << answer(two) << saved
            << QStringList{"2026-12-17", "2026-12-18"} << "Europe/Brussels";
        QTest::newRow("no zone") << answer(two, {}, std::nullopt) << answer(two, {}, std::nullopt) << saved
                                 << QStringList{"2026-12-17", "2026-12-18"} << "";
        QTest::newRow("other zones") << answer(two) << answer(two, {}, QStringLiteral("UTC"))
                                     << "Abweichende Zeitzonen in den PV-Prognosen." << QStringList()
                                     << QString();
        QTest::newRow("no common day")
            << answer({{"2026-12-17", 1000}}) << answer({{"2026-12-18", 1000}})
            << "Keine gemeinsamen vollständigen Prognosetage beider Anlagen." << QStringList() << QString();
        // A month without its leading zero or a 30 February does not make the whole answer
        // unusable.
        QTest::newRow("not strict day keys")
            << answer({{"2026-12-17", 1}, {"2026-2-18", 1}, {"2026-02-30", 1}}) << answer({{"2026-12-17", 1}})
            << saved << QStringList{"2026-12-17"} << "Europe/Brussels";
        QTest::newRow("empty days") << answer({}) << answer(two) << unavailable << QStringList() << QString();
        // A value of the wrong type rejects the answer as a whole, unlike a negative number.
        QTest::newRow("text value") << answer({{"2026-12-17", "1"}}) << answer(two) << unavailable
                                    << QStringList() << QString();
        QTest::newRow("no result") << QByteArray(R"({"message":{"code":0}})") << answer(two) << unavailable
                                   << QStringList() << QString();
        QTest::newRow("array") << QByteArray("[1]") << answer(two) << unavailable << QStringList()
                               << QString();
    }
    void theAnswerRules()
    {
        QFETCH(QByteArray, house);
        QFETCH(QByteArray, studio);
        QFETCH(QString, message);
        QFETCH(QStringList, days);
        QFETCH(QString, zone);
        Fixture f;
        f.peer.serve(housePath, 200, house);
        f.peer.serve(studioPath, 200, studio);
        f.refresh();
        QCOMPARE(f.store->message(), message);
        // An empty list marks the rows that must fail: then neither a forecast nor a cache file
        // may appear.
        if (days.isEmpty()) {
            QVERIFY(!f.store->forecast());
            QVERIFY(!QFile::exists(f.cachePath()));
        } else {
            QCOMPARE(f.store->forecast()->days.keys(), days);
            QCOMPARE(f.store->forecast()->timezone, zone);
        }
    }

    void failuresKeepTheEstimateAndTheCache_data()
    {
        QTest::addColumn<int>("houseStatus");
        QTest::addColumn<int>("studioStatus");
        QTest::addColumn<QByteArray>("studioBody");
        QTest::addColumn<QString>("message");
        const QByteArray good = answer({{"2026-12-17", 500}});
        QTest::newRow("429") << 429 << 200 << good << unavailable;
        // A failed second request discards the first answer.
        QTest::newRow("second fails") << 200 << 500 << good << unavailable;
        // One byte over the limit, so the size alone decides.
        QTest::newRow("oversized") << 200 << 200 << QByteArray(PlanningDisk::maxAnswerBytes + 1, ' ')
                                   << unavailable;
        // The empty text stands for a message whose wording is left open; the test then asks for
        // some message other than success.
        QTest::newRow("not JSON") << 200 << 200 << QByteArray("<html>") << QString();
    }
    void failuresKeepTheEstimateAndTheCache()
    {
        QFETCH(int, houseStatus);
        QFETCH(int, studioStatus);
        QFETCH(QByteArray, studioBody);
        QFETCH(QString, message);
        Fixture f;
        f.peer.serve(housePath, 200, answer({{"2026-12-17", 1000}}));
        f.peer.serve(studioPath, 200, answer({{"2026-12-17", 1000}}));
        // A good first run gives the later failure an estimate and a cache to preserve.
        f.refresh();
        QCOMPARE(f.store->message(), saved);
        const SolarForecast before = *f.store->forecast();
        const QByteArray cached = readFile(f.cachePath());

        // A changed tilt is fetched at once, without waiting for the hour.
        PlanningConfig config = f.store->config();
        config.arrays[0].tilt = 40;
        f.store->setConfig(config);
        const QByteArray tilted = "/estimate/50.88/4.7/40/0/9.2";
        // The new tilt changes the path of the house request, while the studio keeps its path and
        // gets a new answer in place of the good one.
        f.peer.serve(tilted, houseStatus, answer({{"2026-12-17", 3000}}));
        f.peer.serve(studioPath, studioStatus, studioBody);
        // From here on the list holds just the requests of the second refresh.
        f.peer.clearRequests();
        f.refresh();
        QVERIFY(f.paths().contains(tilted));
        if (message.isEmpty())
            QVERIFY(!f.store->message().isEmpty() && f.store->message() != saved);
        else
            QCOMPARE(f.store->message(), message);
        // The estimate for the old tilt stays in memory and on disk, byte for byte in the cache.
        QCOMPARE(*f.store->forecast(), before);
        QCOMPARE(readFile(f.cachePath()), cached);
        // A refresh that failed must also clear the busy state.
        QVERIFY(!f.store->busy());
    }

    void anEstimateIsReusedForAnHour()
    {
        Fixture f;
        f.peer.serve(housePath, 200, answer({{"2026-12-17", 1000}}));
        f.peer.serve(studioPath, 200, answer({{"2026-12-17", 1000}}));
        f.refresh();
        QCOMPARE(f.peer.requests().size(), 2);
        f.refresh();
        QCOMPARE(f.store->message(), reused);
        // Still the two requests of the first refresh: the second one was answered locally.
        QCOMPARE(f.peer.requests().size(), 2);

        // An estimate from the future (the clock was set back) is not fresh.
        SolarForecast future = *f.store->forecast();
        // Ten minutes ahead gives a negative age. Compared with one hour alone, that would pass as
        // fresh until the clock caught up.
        future.fetched = QDateTime::currentDateTimeUtc().addSecs(600);
        AtomicFile::write(f.cachePath(), future.encoded());
        PlanningStore reloaded;
        TestSupport::wait(reloaded.load());
        // Loading accepts the future time as it stands; it is the refresh that decides to ask
        // again.
        QCOMPARE(reloaded.forecast()->fetched, future.fetched);
        TestSupport::wait(reloaded.refreshForecast());
        QCOMPARE(reloaded.message(), saved);
        // Two requests from the first refresh and two from the reloaded store.
        QCOMPARE(f.peer.requests().size(), 4);
    }

    void aFetchAfterAFailedLoadStillRuns()
    {
        Fixture f;
        // The planning file stays valid and just the cache is broken, so consent and ratings are
        // still available to the second store.
        AtomicFile::write(f.cachePath(), "kaputt");
        PlanningStore broken;
        TestSupport::wait(broken.load());
        // Shows that the load did fail; otherwise the refresh below would prove nothing.
        QVERIFY(!broken.writable());
        f.peer.serve(housePath, 200, answer({{"2026-12-17", 1000}}));
        f.peer.serve(studioPath, 200, answer({{"2026-12-17", 1000}}));
        TestSupport::wait(broken.refreshForecast());
        QCOMPARE(broken.message(), saved);
    }

    void onlyAnEncryptedServiceIsAsked()
    {
        Fixture f;
        // Same peer and port but plain http, so the scheme is what has to stop the request.
        ObservedSettings::shared().setValue(PlanningDisk::serviceKey,
                                            QStringLiteral("http://127.0.0.1:%1").arg(f.peer.port()));
        f.refresh();
        QVERIFY(f.peer.requests().isEmpty());
        QVERIFY(!f.store->forecast());
        QVERIFY(!f.store->message().isEmpty());
    }
};

ENLUMO_TEST(SolarEstimateTest)
#include "tst_SolarEstimate.moc"
