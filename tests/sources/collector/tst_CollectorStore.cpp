/*
 * Runs the collector store against a fake collector over real requests and checks each step by
 * what it leaves behind. A typical case writes the starting files into m_root, lets load() finish,
 * awaits one further coroutine of the store, then compares the store's message with the requests
 * the fake received and with what reached collector.json, the keychain or the history database.
 * Loading comes first because synchronising before it does nothing. The German messages are
 * compared as whole texts or by their start, so rewording one in the store breaks cases here.
 */
#include "FakeCollector.h"
#include "core/ConnectionSecrets.h"
#include "core/HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "sources/collector/CollectorStore.h"
#include "support/Await.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <functional>
#include <memory>

namespace {

using TestSupport::wait;
namespace Netns = TestSupport::Netns;

const QHostAddress collectorAddress{QStringLiteral("10.77.0.2")};
const QString token = QString::fromLatin1(FakeCollector::token);
// The message a store shows as long as nothing has been reported, so comparing with it also proves
// that a step stayed silent.
const QString defaultMessage = QStringLiteral("Der Pi sammelt Messwerte auch bei ausgeschaltetem Rechner.");
// Both endings begin with a space because the number of records taken over is put in front, as in
// "37" + synchronised.
const QString synchronised = QStringLiteral(" Messwerte übernommen. Verlauf ist synchronisiert.");
const QString moreToCome = QStringLiteral(" Messwerte übernommen. Weitere Daten folgen beim nächsten Abruf.");

// Asks the keychain directly instead of the store, so a case can tell a lasting token from one
// held in memory only. Tokens are filed per host, and nullopt means there is no entry for that
// host.
std::optional<QString> storedToken(const QString& host)
{
    return wait(ConnectionSecrets::load<QString>(QStringLiteral("Collector"), host));
}

// The compact form has to match what the store writes byte for byte, because
// connectsAndStoresTheToken compares the raw file with it.
QByteArray configurationJson(const CollectorConfiguration& configuration)
{
    return QJsonDocument(configuration.toJson()).toJson(QJsonDocument::Compact);
}

// Sets name and host only; the rest, including the id that removeSource() is later given, comes
// from the defaults of CollectorSource.
CollectorSource source(const QString& name)
{
    CollectorSource value;
    value.name = name;
    value.host = QStringLiteral("192.168.1.30");
    return value;
}

// Keeps the order of the list, so comparing names also checks where a source ended up.
QStringList names(const QList<CollectorSource>& sources)
{
    QStringList result;
    for (const CollectorSource& value : sources)
        result.append(value.name);
    return result;
}

} // namespace

// The store over a fake collector in the test's network namespace, with the
// token in a Secret Service of the test's own and the history database in a
// fresh data folder per test.
class CollectorStoreTest : public QObject
{
    Q_OBJECT

    QString m_root;

    QString file(const QString& name) const { return m_root + QLatin1Char('/') + name; }

    // Loaded over a stored configuration pinned to the fake, with its token in the keychain.
    std::unique_ptr<CollectorStore> loadedStore(const FakeCollector& collector, bool enabled = true)
    {
        CollectorConfiguration configuration = collector.configuration();
        configuration.enabled = enabled;
        return loadedStore(configuration);
    }
    std::unique_ptr<CollectorStore> loadedStore(const CollectorConfiguration& configuration)
    {
        // Configuration and token have to be in place before load(), which picks up both. No case
        // using this helper needs to call setToken() before its first request.
        AtomicFile::write(file(QStringLiteral("collector.json")), configurationJson(configuration));
        wait(ConnectionSecrets::save(token, QStringLiteral("Collector"), configuration.host));
        auto store = std::make_unique<CollectorStore>(m_root, QString());
        wait(store->load());
        return store;
    }

    // Reads through a second HistoryDatabase on the same folder, so the number compared is the one
    // that was stored, not one the store merely remembers. A server from which no page was taken
    // reads as 0.
    qint64 cursor(const QString& server) const { return HistoryDatabase(m_root).cursor(server); }

    // Lists the record requests in order of arrival with their query, which makes the paging
    // visible: each target shows the cursor the store asked from.
    QStringList recordsTargets(const FakeCollector& collector) const
    {
        QStringList targets;
        for (const LocalHttpPeer::Request& request : collector.requests("/v1/records"))
            targets.append(QString::fromLatin1(request.target));
        return targets;
    }

private slots:
    // A failure here makes Qt Test skip all the cases, so none of them tries to use the
    // namespace's addresses on an ordinary network.
    void initTestCase() { QVERIFY2(Netns::active(), "runs only inside tests/support/in-netns"); }
    // Qt Test calls this before each case and each data row, so a collector.json or start key
    // written by one row is not found by the next.
    void init() { m_root = TestSupport::useFreshHome() + QStringLiteral("/data"); }

    void handsTheStartKeyOverToTheKeychain()
    {
        const QString key(30, QLatin1Char('s'));
        // The line breaks around the key must be stripped: the file holds 33 bytes, and the 30
        // characters between them are what the keychain and the store receive.
        AtomicFile::write(file(QStringLiteral(".collector-token")), "\n" + key.toUtf8() + "\r\n");
        CollectorStore store(m_root, QString());
        wait(store.load());

        QCOMPARE(store.configuration(), CollectorConfiguration());
        // There is no collector.json, so the key is filed under the host of the default
        // configuration.
        QCOMPARE(storedToken(CollectorConfiguration().host), key);
        QCOMPARE(store.token(), key);
        // Once the key is in the keychain its file has to go, or the key would stay on disk in
        // plain text.
        QVERIFY(!QFile::exists(file(QStringLiteral(".collector-token"))));
        QCOMPARE(store.message(), defaultMessage);
        QVERIFY(store.storageMessage().startsWith(QStringLiteral("SQLite geprüft · ")));
        QVERIFY(store.ready());
    }

    void keepsAShortStartKeyAndLoadsOnlyOnce()
    {
        // A key of 23 characters is refused, and its file stays where it is instead of being lost
        // with the failed handover.
        AtomicFile::write(file(QStringLiteral(".collector-token")), QByteArray(23, 'k'));
        CollectorStore store(m_root, QString());
        wait(store.load());
        QCOMPARE(store.message(), QStringLiteral("Pi-Einrichtung: Ungültiger Pi-Startschlüssel."));
        QVERIFY(QFile::exists(file(QStringLiteral(".collector-token"))));
        // The failed handover ends the load before the storage check reports anything, yet the
        // store still becomes ready.
        QVERIFY(store.storageMessage().isEmpty());
        QVERIFY(store.ready());

        // The file now holds another key, but the second load() leaves it alone: a store loads
        // once, even if that load ended with an error.
        AtomicFile::write(file(QStringLiteral(".collector-token")), QByteArray(24, 'k'));
        wait(store.load());
        QVERIFY(QFile::exists(file(QStringLiteral(".collector-token"))));
    }

    // The launch loads and the opened page loads while the first load still
    // waits for the keychain: the key is handed over once, and the address
    // the client refuses is what the next synchronisation reports.
    void aLoadWhileLoadingWaitsForTheFirst()
    {
        const QString key(30, QLatin1Char('s'));
        // Port and fingerprint are well formed, so the loopback address is the part left to
        // refuse. Loading accepts it without complaint; the check comes with the first request.
        const CollectorConfiguration refused{QStringLiteral("127.0.0.1"), 8786, QString(64, QLatin1Char('a')),
                                             true};
        AtomicFile::write(file(QStringLiteral("collector.json")), configurationJson(refused));
        AtomicFile::write(file(QStringLiteral(".collector-token")), key.toUtf8() + "\n");
        CollectorStore store(m_root, QString());
        QSignalSpy ready(&store, &CollectorStore::readyChanged);

        // A QCoro task starts running as soon as it is called, so the first load is already under
        // way and suspended when the second one begins.
        QCoro::Task<> launch = store.load();
        QCoro::Task<> page = store.load();
        // Had the second call returned at once because a load was running, the page would go on
        // with a store that is not loaded yet.
        QVERIFY(!page.isReady());
        // Only the second load is awaited. That the first is finished afterwards shows that the
        // second really waited for it.
        wait(std::move(page));
        QCOMPARE(store.message(), defaultMessage);
        QVERIFY(launch.isReady());
        QVERIFY(store.ready());
        // Two calls, one change: listeners must not be told twice that the store is ready.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(store.token(), key);
        QCOMPARE(storedToken(refused.host), key);
        QVERIFY(!QFile::exists(file(QStringLiteral(".collector-token"))));

        wait(store.synchronize());
        QCOMPARE(store.message(),
                 QStringLiteral(
                     "Pi-Synchronisierung: Lokale Pi-Adresse, Port und SHA-256-Zertifikat-Fingerabdruck "
                     "erforderlich."));
    }

    // Each row fills either collector.json ("stored") or the seed file ("seed"). The expected host
    // tells which configuration the store holds after the error.
    void reportsAnUnusableConfiguration_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("host");

        const QByteArray seed = R"({"host":"10.1.2.3","port":8786,"fingerprint":"","enabled":false})";
        QTest::newRow("file not JSON")
            << QByteArray("{") << QByteArray() << QStringLiteral("Pi-Einrichtung: Die Daten")
            << CollectorConfiguration().host;
        QTest::newRow("file without enabled")
            << QByteArray(R"({"host":"10.1.2.3","port":8786,"fingerprint":""})") << QByteArray()
            << QStringLiteral("Pi-Einrichtung: Das Feld „enabled“") << CollectorConfiguration().host;
        QTest::newRow("seed failing the check")
            << QByteArray() << seed
            << QStringLiteral("Pi-Einrichtung: Lokale Pi-Adresse, Port und SHA-256-Zertifikat-Fingerabdruck "
                              "erforderlich.")
            << QStringLiteral("10.1.2.3");
    }
    void reportsAnUnusableConfiguration()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, seed);
        QFETCH(QString, message);
        QFETCH(QString, host);

        if (!stored.isEmpty())
            AtomicFile::write(file(QStringLiteral("collector.json")), stored);
        const QString seedPath = TestSupport::sandboxRoot() + QStringLiteral("/seed.json");
        // Removes the seed of an earlier row, so that a row without one gives the store a path at
        // which no file exists.
        QFile::remove(seedPath);
        if (!seed.isEmpty())
            AtomicFile::write(seedPath, seed);

        CollectorStore store(m_root, seedPath);
        wait(store.load());
        // Compares the start only, since the rows for broken files give just the beginning of the
        // text and the rest describes the error in detail.
        QVERIFY2(store.message().startsWith(message), qPrintable(store.message()));
        QCOMPARE(store.configuration().host, host);
        QVERIFY(store.token().isEmpty());
        QVERIFY(store.storageMessage().isEmpty());
        QVERIFY(store.ready());
    }

    void startsFromTheBundledConfiguration()
    {
        // Leaving out the second argument makes the store use its bundled configuration instead of
        // a seed path given by the case.
        CollectorStore store(m_root);
        wait(store.load());
        QCOMPARE(store.message(), defaultMessage);
        QVERIFY(!store.configuration().enabled);
        store.configuration().validate();
        // Loading alone writes no collector.json; the file first appears when connecting succeeds.
        QVERIFY(!QFile::exists(file(QStringLiteral("collector.json"))));
    }

    void connectsAndStoresTheToken()
    {
        FakeCollector collector(Netns::device);
        collector.setSources({source(QStringLiteral("Wärmepumpe"))});
        CollectorStore store(m_root, QString());
        wait(store.load());
        // Configuration and token are only set in memory here, with the collector switched off.
        // Connecting is what switches it on and makes both last.
        store.setConfiguration(
            CollectorConfiguration{collector.host(), collector.port(), collector.fingerprint(), false});
        store.setToken(token);

        wait(store.connectCollector());
        QCOMPARE(store.message(),
                 QStringLiteral("Pi verbunden. Der Verlauf wird beim nächsten Abruf nachgeladen."));
        QVERIFY(store.configuration().enabled);
        QCOMPARE(AtomicFile::read(file(QStringLiteral("collector.json"))),
                 configurationJson(store.configuration()));
        QCOMPARE(storedToken(collector.host()), token);
        QVERIFY(store.status());
        QCOMPARE(names(store.sources()), QStringList{QStringLiteral("Wärmepumpe")});
        // Connecting fetches the status and the sources but takes over no records, which is what
        // the message announces for the next run.
        QVERIFY(store.records().isEmpty());
        QVERIFY(!store.busy());

        // The second call must change nothing. If pause() were a toggle, it would switch
        // synchronisation back on and the check of the file below would fail.
        store.pause();
        store.pause();
        QCOMPARE(store.message(), QStringLiteral("Synchronisierung pausiert. Der Pi sammelt weiter."));
        // Read back from the file, because a pause that lived in memory only would be gone after a
        // restart.
        QVERIFY(
            !CollectorConfiguration::fromJson(
                 QJsonDocument::fromJson(AtomicFile::read(file(QStringLiteral("collector.json")))).object())
                 .enabled);
    }

    // The first row fails for want of a token although the server id is well formed; the second
    // has a token, but the collector answers with an id that is no UUID.
    void connectingChangesNothingOnFailure_data()
    {
        QTest::addColumn<QString>("serverID");
        QTest::addColumn<QString>("typedToken");
        QTest::addColumn<QString>("message");
        QTest::newRow("no token") << QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301") << QString()
                                  << QStringLiteral("Pi-Zugangsschlüssel fehlt.");
        QTest::newRow("server id not a UUID")
            << QStringLiteral("abc") << token << QStringLiteral("Keine gültige Pi-Kennung.");
    }
    void connectingChangesNothingOnFailure()
    {
        QFETCH(QString, serverID);
        QFETCH(QString, typedToken);
        QFETCH(QString, message);

        FakeCollector collector(Netns::secondDevice);
        collector.setServerID(serverID);
        CollectorStore store(m_root, QString());
        wait(store.load());
        store.setConfiguration(
            CollectorConfiguration{collector.host(), collector.port(), collector.fingerprint(), false});
        store.setToken(typedToken);

        wait(store.connectCollector());
        QCOMPARE(store.message(), message);
        QVERIFY(!store.configuration().enabled);
        QVERIFY(!store.status());
        // A failed attempt must leave neither a configuration file nor a keychain entry, or the
        // next start would begin with settings that never worked.
        QVERIFY(!QFile::exists(file(QStringLiteral("collector.json"))));
        QCOMPARE(storedToken(collector.host()), std::nullopt);
    }

    void savesSourcesThroughTheCollector()
    {
        FakeCollector collector(collectorAddress);
        collector.setSources(
            {source(QStringLiteral("a")), source(QStringLiteral("b")), source(QStringLiteral("c"))});
        // Loaded while switched off, with the token already in the keychain; connecting then
        // switches the collector on and fetches the three sources.
        auto store = loadedStore(collector, false);
        wait(store->connectCollector());

        CollectorSource edited = store->sources().first();
        edited.name = QStringLiteral("a2");
        wait(store->saveSource(edited));
        // Index 0 is the request by which connecting read the list, so index 1 is the one that
        // saving sent.
        const LocalHttpPeer::Request put = collector.requests("/v1/sources")[1];
        QCOMPARE(put.method, QByteArray("PUT"));
        // The whole list goes over the wire, not just the change, and the edited source moves to
        // the end: a, b, c becomes b, c, a2.
        QCOMPARE(names(CollectorSource::decodeList(put.body)),
                 (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a2")}));
        QCOMPARE(names(store->sources()),
                 (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a2")}));
        QCOMPARE(store->message(),
                 QStringLiteral("Pi-Quellen gespeichert. Änderungen gelten ab dem nächsten Abruf."));

        // The collector now answers that it did not save. The store must keep the list it had, so
        // the source to be removed is still there afterwards.
        collector.setSaved(false);
        wait(store->removeSource(edited.id));
        QCOMPARE(store->message(), QStringLiteral("Quellen nicht gespeichert."));
        QCOMPARE(names(store->sources()),
                 (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a2")}));
        QVERIFY(!store->busy());
    }

    void synchronisesWithTokenAndCursorOnTheWire()
    {
        FakeCollector collector(collectorAddress);
        collector.setSources({source(QStringLiteral("Wallbox"))});
        collector.addRecords(37);
        auto store = loadedStore(collector);

        wait(store->synchronize());
        QCOMPARE(store->message(), QStringLiteral("37") + synchronised);
        // 37 records fit into one page of 500, so a single request starting at 0 is enough.
        QCOMPARE(recordsTargets(collector), QStringList{QStringLiteral("/v1/records?after=0&limit=500")});
        // Runs over the requests to all paths, so the status and source queries must carry the
        // token as well.
        for (const LocalHttpPeer::Request& request : collector.requests())
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer ") + FakeCollector::token);
        QCOMPARE(store->records().size(), 37);
        QCOMPARE(store->latest().size(), 3);
        QCOMPARE(names(store->sources()), QStringList{QStringLiteral("Wallbox")});
        QVERIFY(store->status());
        QCOMPARE(cursor(store->status()->serverID), 37);

        // Nothing new: an empty page, and the known source list is not fetched again.
        wait(store->synchronize());
        QCOMPARE(store->message(), QStringLiteral("0") + synchronised);
        // The second run goes on from the stored cursor 37 instead of reading the history from the
        // start again.
        QCOMPARE(recordsTargets(collector).last(), QStringLiteral("/v1/records?after=37&limit=500"));
        QCOMPARE(collector.requests("/v1/sources").size(), 1);
        QCOMPARE(store->records().size(), 37);
    }

    void fetchesAtMostTwentyPagesPerRun()
    {
        FakeCollector collector(collectorAddress);
        // 12500 records are 25 full pages, five more than one run may fetch.
        collector.addRecords(25 * 500);
        auto store = loadedStore(collector);

        wait(store->synchronize());
        QCOMPARE(store->message(), QStringLiteral("10000") + moreToCome);
        QStringList expected;
        // The cursors asked for are 0, 500 and so on up to 9500. The twentieth page ends at 10000,
        // where the next run picks up.
        for (int page = 0; page < 20; ++page)
            expected.append(QStringLiteral("/v1/records?after=%1&limit=500").arg(page * 500));
        QCOMPARE(recordsTargets(collector), expected);

        collector.clearRequests();
        wait(store->synchronize());
        QCOMPARE(store->message(), QStringLiteral("2500") + synchronised);
        // The remaining 2500 records fill exactly five pages, and no sixth, empty page is
        // requested to find the end.
        QCOMPARE(recordsTargets(collector).size(), 5);
        QCOMPARE(cursor(store->status()->serverID), 12500);
    }

    // A reinstalled collector starts numbering again under a new id; what it
    // hands out again is already stored and does not count as taken over.
    void restartsAtZeroForANewServerID()
    {
        FakeCollector collector(collectorAddress);
        collector.addRecords(37);
        auto store = loadedStore(collector);
        wait(store->synchronize());

        const QString renewed = QStringLiteral("9B2F1C1E-0D5A-4C6B-8E7F-1A2B3C4D5E6F");
        collector.setServerID(renewed);
        collector.clearRequests();
        wait(store->synchronize());
        // Cursors are kept per server id, so the new id starts at 0 even though the old one had
        // reached 37.
        QCOMPARE(recordsTargets(collector), QStringList{QStringLiteral("/v1/records?after=0&limit=500")});
        QCOMPARE(store->message(), QStringLiteral("0") + synchronised);
        // The cursor moves on although no record was new. Otherwise each later run would fetch the
        // same 37 again.
        QCOMPARE(cursor(renewed), 37);
        QCOMPARE(store->records().size(), 37);

        // These five follow the cursor at 37 and are new to the database, so they count in full.
        collector.addRecords(5);
        wait(store->synchronize());
        QCOMPARE(store->message(), QStringLiteral("5") + synchronised);
    }

    // Each row spoils a sound page of five records in one way just before the fake sends it, and
    // names the message that must follow.
    void refusesAFaultyPageAsAWhole_data()
    {
        using Tamper = std::function<void(QJsonObject&)>;
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<QString>("message");

        const QString state = QStringLiteral("Ungültiger Synchronisierungsstand vom Pi.");
        // Qt's JSON classes hand out copies, so the changed array has to be put back into the
        // page. The same holds for the third record below.
        const auto records = [](QJsonObject& page, const std::function<void(QJsonArray&)>& change) {
            QJsonArray array = page.value(QStringLiteral("records")).toArray();
            change(array);
            page.insert(QStringLiteral("records"), array);
        };
        QTest::newRow("another server") << Tamper([](QJsonObject& page) {
            page.insert(QStringLiteral("serverID"), QStringLiteral("9B2F1C1E-0D5A-4C6B-8E7F-1A2B3C4D5E6F"));
        }) << state;
        // The id must match the one from the status letter for letter; being the same UUID is not
        // enough.
        QTest::newRow("server id in other letter case") << Tamper([](QJsonObject& page) {
            page.insert(QStringLiteral("serverID"),
                        page.value(QStringLiteral("serverID")).toString().toLower());
        }) << state;
        // The page ends with sequence 5. Accepting 3 as the next cursor would fetch records 4 and
        // 5 a second time.
        QTest::newRow("next not the last sequence")
            << Tamper([](QJsonObject& page) { page.insert(QStringLiteral("next"), 3); }) << state;
        // Swapping the first two gives 2, 1, 3, 4, 5. The last sequence still agrees with "next",
        // so only the order is at fault.
        QTest::newRow("sequences not rising") << Tamper([records](QJsonObject& page) {
            records(page, [](QJsonArray& array) {
                const QJsonValue first = array.at(0);
                array.replace(0, array.at(1));
                array.replace(1, first);
            });
        }) << QStringLiteral("Pi-Verlauf ist nicht fortlaufend.");
        // Two sound records come before the faulty one, so an empty history afterwards shows that
        // a page is checked to its end before any of it is stored.
        QTest::newRow("third record without a name") << Tamper([records](QJsonObject& page) {
            records(page, [](QJsonArray& array) {
                QJsonObject third = array.at(2).toObject();
                third.insert(QStringLiteral("name"), QString());
                array.replace(2, third);
            });
        }) << QStringLiteral("Ungültiger Messwert vom Pi.");
    }
    void refusesAFaultyPageAsAWhole()
    {
        using Tamper = std::function<void(QJsonObject&)>;
        QFETCH(Tamper, tamper);
        QFETCH(QString, message);

        FakeCollector collector(collectorAddress);
        collector.addRecords(5);
        // Returning an empty optional lets the changed page go out as the normal reply; a value
        // would replace the reply, as in keepsThePagesBeforeAFailure.
        collector.setPageHook([tamper](int, qint64, QJsonObject& page) {
            tamper(page);
            return std::optional<LocalHttpPeer::Response>();
        });
        auto store = loadedStore(collector);

        wait(store->synchronize());
        QCOMPARE(store->message(), QStringLiteral("Pi-Synchronisierung: ") + message);
        // The cursor must not pass the refused page, or its records would be skipped for good.
        QCOMPARE(cursor(store->status()->serverID), 0);
        QVERIFY(HistoryDatabase(m_root).entries(QStringLiteral("Collector")).isEmpty());
        QVERIFY(!store->busy());

        // The same page is asked for again, and taken once it is sound.
        collector.setPageHook({});
        wait(store->synchronize());
        QCOMPARE(recordsTargets(collector), QStringList(2, QStringLiteral("/v1/records?after=0&limit=500")));
        QCOMPARE(store->message(), QStringLiteral("5") + synchronised);
    }

    void keepsThePagesBeforeAFailure()
    {
        FakeCollector collector(collectorAddress);
        collector.addRecords(1500);
        // The index counts pages from 0, so the third of three pages fails. The first two are
        // already stored, which leaves the cursor at 2 × 500 = 1000.
        collector.setPageHook([](int index, qint64, QJsonObject&) {
            return index == 2 ? std::optional(FakeCollector::reply(500, "{}")) : std::nullopt;
        });
        auto store = loadedStore(collector);

        wait(store->synchronize());
        QCOMPARE(store->message(),
                 QStringLiteral(
                     "Pi-Synchronisierung: Pi-Anfrage fehlgeschlagen (HTTP 500). Adresse, Schlüssel und "
                     "Quelleneinstellungen prüfen."));
        QCOMPARE(cursor(store->status()->serverID), 1000);
        QVERIFY(!store->busy());
    }

    // "Jetzt synchronisieren" against an address whose port speaks no TLS or
    // hangs up in the handshake, with Qt's German texts loaded as in the
    // application: one German sentence after the prefix, nothing of Qt's
    // repeated clause or the TLS library's English.
    void aTlsFailureReadsAsOneGermanSentence_data()
    {
        QTest::addColumn<int>("misfit");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain HTTP")
            << int(LocalHttpPeer::Misfit::plainHttp)
            << "Pi-Synchronisierung: Die sichere Verbindung zum Gerät wurde abgelehnt: Das "
               "Gerät antwortet nicht über TLS.";
        QTest::newRow("hang-up")
            << int(LocalHttpPeer::Misfit::hangUp)
            << "Pi-Synchronisierung: Die sichere Verbindung zum Gerät wurde abgelehnt: Das "
               "Gerät hat die Verbindung beim Aufbau der Verschlüsselung getrennt.";
    }
    void aTlsFailureReadsAsOneGermanSentence()
    {
        QFETCH(int, misfit);
        QFETCH(QString, message);
        // Has to live until the message has been built. Its destructor takes it out of the
        // application again, so later cases run without the German texts.
        QTranslator german;
        QVERIFY(german.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&german);
        LocalHttpPeer misfitting(LocalHttpPeer::Options{
            .tls = false, .misfit = LocalHttpPeer::Misfit(misfit), .address = collectorAddress});
        // "ab" repeated 32 times gives 64 hexadecimal digits, the form of a SHA-256 fingerprint.
        // That gets the configuration past the check and as far as the handshake, where this case
        // is meant to fail.
        auto store = loadedStore(CollectorConfiguration{collectorAddress.toString(), misfitting.port(),
                                                        QStringLiteral("ab").repeated(32), true});

        wait(store->synchronize());
        QCOMPARE(store->message(), message);
        QVERIFY(!store->busy());
        // No reply ever arrived, so there must be no status that would suggest a connection.
        QVERIFY(!store->status());
    }

    void synchronisesOnlyWhenReadyAndSwitchedOn()
    {
        FakeCollector collector(collectorAddress);
        collector.addRecords(3);
        // This store has configuration and token but was never loaded, while the one below is
        // loaded but switched off. Each lacks one of the two conditions.
        CollectorStore unloaded(m_root, QString());
        unloaded.setConfiguration(collector.configuration());
        unloaded.setToken(token);
        wait(unloaded.synchronize());

        auto paused = loadedStore(collector, false);
        wait(paused->synchronize());
        // Checked after both attempts: neither store may send even a status request, nor replace
        // its message.
        QVERIFY(collector.requests().isEmpty());
        QCOMPARE(paused->message(), defaultMessage);
        QCOMPARE(unloaded.message(), defaultMessage);
    }

    void reportsAMissingTokenOnEveryRun()
    {
        FakeCollector collector(collectorAddress);
        auto store = loadedStore(collector);
        wait(store->synchronize());
        const std::optional<CollectorStatus> before = store->status();

        // A token of 23 characters is treated like none at all, and the run ends with the same
        // message.
        store->setToken(QString(23, QLatin1Char('t')));
        wait(store->synchronize());
        QCOMPARE(store->message(), QStringLiteral("Pi-Synchronisierung: Pi-Zugangsschlüssel fehlt."));
        // The failed run keeps the status of the last good one instead of clearing it.
        QCOMPARE(store->status(), before);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below
// it.
ENLUMO_TEST(CollectorStoreTest)
#include "tst_CollectorStore.moc"
