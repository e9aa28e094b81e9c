/*
 * Exercises the local store for energy feeds against a temporary folder and an in-process HTTP
 * peer, checking the returned state, the bytes on disk and the requests the peer saw. Reading goes
 * through cached(), which prefers the cache file and otherwise takes a seed; fetching goes through
 * fetch(), which downloads, decodes and then replaces that file. Feed addresses are shared state
 * installed through ConnectionPreferences, so they are reset before each test and set again by
 * whatever builds a Fixture. Failures while loading local data come back as a message in the
 * state, while a failed download is thrown.
 */
#include "core/DataError.h"
#include "core/JsonError.h"
#include "core/NetworkError.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/FeedNetwork.h"
#include "feeds/LocalData.h"
#include "feeds/Parser.h"
#include "platform/AtomicFile.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// A valid body with one day, 2026-10-01 at 12.5. It also accompanies error statuses and delayed
// answers below, so those cases cannot be failing on account of their content.
const QByteArray houseBody = R"({"daily":{"2026-10-01":{"total":12.5}},"lifetime":100})";

// Every non-retired feed points at the peer, at its raw value as the path.
void pointFeedsAt(const LocalHttpPeer& peer)
{
    ConnectionSettings settings;
    for (Source source : Source::allCases())
        settings.urls.insert(source.rawValue(), peer.url(QLatin1Char('/') + source.rawValue()).toString());
    ConnectionPreferences::install(settings);
}

void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = {})
{
    // The store does not create its folder until it has something to write, so a test that plants
    // a cache file must create the folder first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.flush(); // before setting the time, which a later flush would undo
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// The marker keeps an absent file distinct from an empty one, which reads as an empty byte array.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A data folder of its own with a network session trusting one peer.
struct Fixture
{
    LocalHttpPeer peer;
    QTemporaryDir folder;
    FeedNetwork network;
    // Declared last because its initializer uses folder and network, and members are constructed
    // in declaration order. Destruction runs in reverse, so the store goes before the session it
    // was given and before the folder is deleted.
    LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};

    Fixture()
    {
        network.setSslConfiguration(peer.clientConfiguration());
        // Short enough that a request that gets no answer ends quickly; tests with deliberate
        // delays set their own limit.
        network.setTimeout(1500ms);
        pointFeedsAt(peer);
    }
    QString cacheFile(Source source) const
    {
        return data.root() + QLatin1Char('/') + source.rawValue() + ".json";
    }
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot ending
// in _data supplies the rows for the slot of the same name.
class LocalDataTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no test inherits
    // addresses of a peer that an earlier Fixture has already destroyed.
    void init() { ConnectionPreferences::install(ConnectionSettings()); }

    void seedBecomesTheCacheFile()
    {
        Fixture f;
        // With neither file nor seed the result is the plain initial state, and merely asking must
        // not create the data folder.
        const SourceState nothing = TestSupport::wait(f.data.cached(Source::house, std::nullopt));
        QCOMPARE(nothing, SourceState(Source::house));
        QVERIFY(!QFileInfo::exists(f.data.root()));

        const SourceState seeded = TestSupport::wait(f.data.cached(Source::house, houseBody));
        // The date in the message does not come from the seed's content, whose only day is
        // 2026-10-01.
        QCOMPARE(seeded.message, QStringLiteral("Startdaten vom 26.10.2026"));
        QVERIFY(seeded.cached);
        // A seed carries no fetch time. Once it is stored, the next read reports the file's
        // modification time instead, as checked at the end of this test.
        QVERIFY(!seeded.fetched);
        QCOMPARE(seeded.reading, std::optional(Parser::decode(houseBody, Source::house)));
        QCOMPARE(contents(f.cacheFile(Source::house)), houseBody);

        // From now on the file answers, whatever seed is passed.
        const SourceState again = TestSupport::wait(f.data.cached(Source::house, QByteArray("ignored")));
        // The seed passed here is not JSON, so decoding it would have produced an error message
        // instead of this one.
        QCOMPARE(again.message, QStringLiteral("Lokaler Datenstand"));
        QVERIFY(again.cached);
        QCOMPARE(again.reading, seeded.reading);
        QCOMPARE(again.fetched, std::optional(QFileInfo(f.cacheFile(Source::house)).lastModified().toUTC()));
    }

    void unusableLocalFiles_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("cacheFile");
        QTest::addColumn<std::optional<QByteArray>>("seed");
        QTest::addColumn<QString>("reason"); // empty: the JSON reader's own complaint

        using Bytes = std::optional<QByteArray>;
        // A usable seed must not paper over a damaged cache file: the error is reported and the
        // file keeps its bytes.
        QTest::newRow("cache file not JSON, good seed")
            << Bytes("{\"daily\":") << Bytes(houseBody) << QString();
        QTest::newRow("cache file of the wrong shape")
            << Bytes(R"({"daily":{}})") << Bytes(houseBody)
            << QStringLiteral("Tageswerte fehlen oder haben ein unbekanntes Format.");
        // The first value is a file that exists with zero bytes; the second means that no seed is
        // passed at all. Only the former leads to a JSON error.
        QTest::newRow("empty cache file") << Bytes("") << Bytes() << QString();
        QTest::newRow("no cache file, seed of the wrong shape")
            << Bytes() << Bytes(R"({"daily":{"gestern":{"total":1}}})")
            << QStringLiteral("Keine gültigen Tageswerte.");
    }
    void unusableLocalFiles()
    {
        QFETCH(std::optional<QByteArray>, cacheFile);
        QFETCH(std::optional<QByteArray>, seed);
        QFETCH(QString, reason);
        Fixture f;
        if (cacheFile)
            writeFile(f.cacheFile(Source::house), *cacheFile);

        const SourceState state = TestSupport::wait(f.data.cached(Source::house, seed));
        const QString prefix = QStringLiteral("Lokale Datei konnte nicht geladen werden: ");
        QVERIFY2(state.message.startsWith(prefix + reason), qPrintable(state.message));
        // With an empty reason the check above covers only the prefix, so the JSON complaint is
        // looked for separately.
        if (reason.isEmpty())
            QVERIFY(state.message.contains(QStringLiteral("kein gültiges JSON")));
        QVERIFY(state.cached);
        QVERIFY(!state.reading);
        QVERIFY(!state.fetched);
        // A broken cache file is kept as it is; a broken seed is not installed.
        QCOMPARE(contents(f.cacheFile(Source::house)), cacheFile.value_or("<missing>"));
    }

    void seedThatCannotBeStoredKeepsNoReading()
    {
        QTemporaryDir folder;
        // A regular file sits where a parent directory is needed, so creating blocked/Enlumo fails
        // whatever permissions the user has.
        writeFile(folder.filePath("blocked"), "a file where the data folder should go");
        FeedNetwork network;
        LocalData data(folder.filePath("blocked/Enlumo"), network);
        const SourceState state = TestSupport::wait(data.cached(Source::house, houseBody));
        QVERIFY2(state.message.startsWith(QStringLiteral("Lokale Datei konnte nicht geladen werden: ")),
                 qPrintable(state.message));
        // The seed itself is valid, yet its reading is dropped when it cannot be stored. A
        // downloaded answer is treated differently and keeps its reading, see
        // answerThatCannotBeStoredStillCounts.
        QVERIFY(!state.reading);
        QVERIFY(state.cached);
    }

    void fetchKeepsTheAnswerByteForByte()
    {
        Fixture f;
        // Odd whitespace and key order: the cache holds what was sent, not a re-encoding.
        const QByteArray body = "\n  { \"meta\" : {\"updated\":\"2026-10-01T21:00:00+02:00\"},\r\n"
                                "\t\"lifetime\": 1.50e3, \"daily\":{\"2026-10-02\":{\"total\":0},"
                                "\"2026-10-01\":{\"peak\":4,\"total\":12.5}} }  \n";
        f.peer.serve("/house", 200, body);
        const QDateTime before = QDateTime::currentDateTimeUtc();

        const SourceState state = TestSupport::wait(f.data.fetch(Source::house));
        QCOMPARE(state.message, QStringLiteral("Geladen"));
        QVERIFY(!state.cached);
        // The fetch time must fall between the start of the call and now, with one millisecond of
        // slack at the lower end.
        QVERIFY(state.fetched && *state.fetched >= before.addMSecs(-1) &&
                *state.fetched <= QDateTime::currentDateTimeUtc());
        QCOMPARE(state.reading, std::optional(Parser::decode(body, Source::house)));
        // A round trip through Qt's JSON classes would sort the keys and write 1.50e3 as 1500, so
        // equality here shows the raw bytes were stored.
        QCOMPARE(contents(f.cacheFile(Source::house)), body);

        const auto requests = f.peer.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, QByteArray("/house"));
    }

    void failedFetchLeavesTheCacheFileAlone_data()
    {
        // The rows cover three stages: the status, then the JSON syntax, then the shape of the
        // data. The 404 and 500 rows carry a valid body and still expect the status message, so
        // the status decides before the content counts.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("errorType");
        QTest::addColumn<QString>("message"); // start of the message

        const QString noSuccess = QStringLiteral("Keine erfolgreiche Serverantwort.");
        QTest::newRow("304") << 304 << QByteArray() << 0 << "DataError" << noSuccess;
        QTest::newRow("404") << 404 << houseBody << 0 << "DataError" << noSuccess;
        QTest::newRow("500") << 500 << houseBody << 0 << "DataError" << noSuccess;
        QTest::newRow("503") << 503 << QByteArray("down") << 0 << "DataError" << noSuccess;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>Wartung</html>") << 0 << "JsonError"
                                  << QStringLiteral("Die Daten sind kein gültiges JSON");
        QTest::newRow("empty body") << 200 << QByteArray() << 0 << "JsonError"
                                    << QStringLiteral("Die Daten sind kein gültiges JSON");
        QTest::newRow("array") << 200 << QByteArray("[]") << 0 << "DataError"
                               << QStringLiteral("JSON-Objekt fehlt.");
        // 30 February does not exist, so the only entry is discarded and no day is left.
        QTest::newRow("no valid day") << 200 << QByteArray(R"({"daily":{"2026-02-30":{"total":1}}})") << 0
                                      << "DataError" << QStringLiteral("Keine gültigen Tageswerte.");
        QTest::newRow("slower than the time-out") << 200 << houseBody << 3000 << "NetworkError"
                                                  << QStringLiteral("Zeitüberschreitung bei der Anfrage.");
    }
    void failedFetchLeavesTheCacheFileAlone()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(QString, errorType);
        QFETCH(QString, message);
        Fixture f;
        // Replaces the fixture's 1500 ms so the 3000 ms row times out after half a second, while
        // rows without delay have ample room.
        f.network.setTimeout(500ms);
        const QByteArray old = R"({"daily":{"2026-09-30":{"total":3.25}}})";
        // A fixed time in whole seconds survives coarse file systems. Comparing it afterwards
        // detects a rewrite even if the bytes were the same.
        const QDateTime modified = QDateTime(QDate(2026, 10, 1), QTime(8, 0), Qt::UTC);
        writeFile(f.cacheFile(Source::house), old, modified);
        f.peer.serve("/house", status, body, delayMs);

        // Stays empty when nothing is thrown, so an unexpectedly successful fetch fails the
        // comparison with errorType.
        QString thrown;
        QString text;
        try {
            TestSupport::wait(f.data.fetch(Source::house));
        } catch (const DataError& error) {
            thrown = QStringLiteral("DataError");
            text = error.message();
        } catch (const JsonError& error) {
            thrown = QStringLiteral("JsonError");
            text = error.message();
        } catch (const NetworkError& error) {
            thrown = QStringLiteral("NetworkError");
            text = error.message();
        }
        QCOMPARE(thrown, errorType);
        QVERIFY2(text.startsWith(message), qPrintable(text));
        QCOMPARE(contents(f.cacheFile(Source::house)), old);
        QCOMPARE(QFileInfo(f.cacheFile(Source::house)).lastModified().toUTC(), modified);
    }

    void peerWithoutTrustIsRefused()
    {
        Fixture f;
        f.peer.serve("/house", 200, houseBody);
        FeedNetwork systemTrust; // the system's certificate authorities only
        // Uses the fixture's own folder and addresses, so the session's trust settings are the
        // only difference from a fetch that works, and cacheFile() still names the file to check.
        LocalData data(f.folder.path() + QStringLiteral("/Enlumo"), systemTrust);
        QVERIFY_THROWS_EXCEPTION(NetworkError, TestSupport::wait(data.fetch(Source::house)));
        QVERIFY(!QFileInfo::exists(f.cacheFile(Source::house)));
    }

    void answerThatCannotBeStoredStillCounts()
    {
        Fixture f;
        writeFile(f.folder.filePath("blocked"), "a file where the data folder should go");
        LocalData data(f.folder.filePath("blocked/Enlumo"), f.network);
        f.peer.serve("/studio", 200, R"({"generation":{"this_day":{"2026-10-01":2.5}}})");
        const SourceState state = TestSupport::wait(data.fetch(Source::studio));
        QVERIFY2(state.message.startsWith(QStringLiteral("Geladen; lokale Speicherung fehlgeschlagen: ")),
                 qPrintable(state.message));
        // The state counts as a fresh download with a fetch time and a reading; only the message
        // tells that nothing was saved.
        QVERIFY(!state.cached);
        QVERIFY(state.fetched);
        QCOMPARE(state.reading->daily.size(), size_t(1));
    }

    void retiredFeedIsNeverRequested()
    {
        Fixture f;
        // The peer would answer if asked, so the untouched initial state shows that the fetch did
        // not go out.
        f.peer.serve("/pulsar", 200, R"({"charging_sessions":[]})");
        QCOMPARE(TestSupport::wait(f.data.fetch(Source::pulsar)), SourceState(Source::pulsar));

        const QByteArray history =
            R"({"charging_sessions":[{"date":"2025-05-17 19:12:44","added_energy":3.5}]})";
        writeFile(f.cacheFile(Source::pulsar), history);
        const SourceState state = TestSupport::wait(f.data.fetch(Source::pulsar));
        QCOMPARE(state.message, QStringLiteral("Lokaler Datenstand"));
        // The history has no lifetime field; 3.5 is derived from the added_energy of its single
        // session.
        QCOMPARE(state.reading->lifetime, std::optional(3.5));
        QVERIFY(f.peer.requests().isEmpty());
    }

    void feedsAreFetchedTogetherWhileTheActorStaysFree()
    {
        Fixture f;
        // Must exceed the 2500 ms delay of the answers below, or the fetches would time out
        // instead of completing.
        f.network.setTimeout(10s);
        f.peer.serve("/house", 200, houseBody, 2500);
        f.peer.serve("/studio", 200, R"({"generation":{"this_day":{"2026-10-01":2.5}}})", 2500);
        f.peer.serve("/tesla", 200, R"({"summary":{"ok":true},"derived":{"lifetime_energy_kwh":42}})", 2500);
        f.peer.serve("/teslaHistory", 200, R"({"schema":"tesla_charger_history_v1","sessions":[]})", 2500);

        // The tasks start running when fetch() is called, not when they are awaited. Were they run
        // one after another, the second request would appear only after 2500 ms and miss the 2000
        // ms limit below.
        std::vector<QCoro::Task<SourceState>> fetches;
        for (Source source : {Source::house, Source::studio, Source::tesla, Source::teslaHistory})
            fetches.push_back(f.data.fetch(source));
        // Every request reaches the peer before the first answer is due.
        QTRY_COMPARE_WITH_TIMEOUT(f.peer.requests().size(), qsizetype(4), 2000);
        // Meanwhile the actor answers other work.
        QCOMPARE(TestSupport::wait(f.data.cached(Source::pulsar, std::nullopt)).message,
                 QStringLiteral("Noch nicht geladen"));
        // Still pending here, which proves the cached() call finished alongside the fetches and
        // not after them.
        for (const auto& fetch : fetches)
            QVERIFY(!fetch.isReady());

        for (auto& fetch : fetches)
            QCOMPARE(TestSupport::wait(std::move(fetch)).message, QStringLiteral("Geladen"));
    }

    void startDataShowsTwoYears()
    {
        QMap<Source, Reading> readings;
        for (Source source : Source::allCases()) {
            const auto seed = LocalData::bundledSeed(source);
            QVERIFY2(seed, qPrintable(source.rawValue()));
            readings.insert(source, Parser::decode(*seed, source));
            // The bundled data must decode completely, with no entry skipped as invalid.
            QCOMPARE(readings[source].invalidCount, 0);
        }
        const QDate first(2024, 10, 26), last(2026, 10, 25);
        for (Source plant : {Source::house, Source::studio}) {
            // The days are kept in ascending order, so begin() and rbegin() give the first and
            // last day.
            QCOMPARE(readings[plant].daily.begin()->first, first);
            QCOMPARE(readings[plant].daily.rbegin()->first, last);
        }
        // The retired wallbox's history ends before the car charger's begins.
        QVERIFY(readings[Source::pulsar].daily.rbegin()->first <
                readings[Source::teslaHistory].daily.begin()->first);
        QCOMPARE(readings[Source::teslaHistory].coverageEnd, std::optional(last));
        // An empty optional compares less than any value, so this also fails if only the car
        // charger's total is missing.
        QVERIFY(readings[Source::tesla].lifetime >= readings[Source::teslaHistory].lifetime);

        // Loaded the way a new installation loads them, they give one row per day.
        Fixture f;
        QList<SourceState> states;
        for (Source source : Source::allCases())
            states << TestSupport::wait(f.data.cached(source, LocalData::bundledSeed(source)));
        const QList<EnergyRow> rows = TestSupport::wait(f.data.rows(states));
        // Both ends count: from 2024-10-26 to 2026-10-25 is 729 days, hence 730 rows.
        QCOMPARE(rows.size(), qsizetype(first.daysTo(last) + 1));
        QCOMPARE(rows.first().date, first);
        QCOMPARE(rows.last().date, last);

        // States that name a source but hold no reading contribute no rows.
        QVERIFY(TestSupport::wait(f.data.rows({SourceState(Source::house), SourceState(Source::tesla)}))
                    .isEmpty());
    }

    void rootResolvesSymbolicLinks()
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkdir("real");
        QVERIFY(QFile::link(folder.filePath("real"), folder.filePath("link")));
        // The temporary directory may itself lie behind a symbolic link, so the expected path has
        // to be canonical too.
        const QString real = QFileInfo(folder.filePath("real")).canonicalFilePath();
        FeedNetwork network;
        // The last component does not exist yet, and canonicalFilePath() returns an empty string
        // for a missing path. The link in the existing part must be resolved all the same.
        QCOMPARE(LocalData(folder.filePath("link/Enlumo"), network).root(), real + QStringLiteral("/Enlumo"));
        QCOMPARE(LocalData(folder.filePath("link"), network).root(), real);

        // The application's folder is only named, never created, by asking.
        QCOMPARE(LocalData::directory(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Enlumo"));
        QVERIFY(!QFileInfo::exists(LocalData::directory()));
    }
};

// Because the Q_OBJECT class lives in a .cpp file, the generated .moc file has to be included
// after it; without that the meta-object is undefined at link time.
ENLUMO_TEST(LocalDataTest)
#include "tst_LocalData.moc"
