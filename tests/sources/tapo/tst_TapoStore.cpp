/*
 * Tests how a TapoStore loads, keeps and saves its account and its list of meters, and what a
 * search, a single address check, a refresh and a cancel do to them. A test plants devices.json or
 * a keychain item where it needs one, builds a store over m_root and compares messages, signals,
 * file contents and history revisions. The order matters: init() sets m_root and clears the
 * keychain before a store exists, and load() has to finish before scan() or refresh() has any
 * effect. scan() and saveAccount() return while their work still runs, so settle() waits for
 * busy() to drop, whereas load() and refresh() are awaited through wait().
 */
#include "core/ConnectionSecrets.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Settings.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoMeterDiscovery.h"
#include "sources/tapo/TapoStore.h"
#include "support/Await.h"
#include "support/FakeTapo.h"
#include "support/NetnsAddresses.h"
#include "support/TapoResponder.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

using TestSupport::wait;
namespace Lan = TestSupport::Lan;
namespace Netns = TestSupport::Netns;
using namespace std::chrono_literals;

// Follows the number of rejected candidates in the closing message of a search. The leading blank
// belongs to the suffix, so an expected text ends in the bare number: "1 Messgeräte bestätigt; 0"
// plus this.
const QString rejectedSuffix =
    QStringLiteral(" Kandidaten ohne bestätigte Messwerte oder mit Anmelde-/Verbindungsfehler.");

// The fakes take a nickname in base64 while the store shows it in plain text. Going through UTF-8
// keeps umlauts intact, and fromLatin1 loses nothing because base64 is pure ASCII.
QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Builds an entry for the devices file with a fixed reading of 1 W from 10 January 2026, so a test
// can tell a kept reading from a new one. Its status "Aktuell" does not survive loading into a
// store, which shows "Lokaler Datenstand" instead.
TapoMeter listed(const QString& id, const QString& host, const QString& name)
{
    TapoMeter meter;
    meter.id = id;
    meter.host = host;
    meter.name = name;
    meter.model = QStringLiteral("P110");
    meter.watts = 1;
    meter.received = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
    meter.status = QStringLiteral("Aktuell");
    return meter;
}

// Reduces each meter to "name@host" in list order, so one comparison covers order, names and
// addresses. Readings and status are not part of it and need checks of their own.
QStringList names(const QList<TapoMeter>& meters)
{
    QStringList result;
    for (const TapoMeter& meter : meters)
        result.append(meter.name + QLatin1Char('@') + meter.host);
    return result;
}

// Writes raw bytes past the store, which lets a test plant an account that the store itself would
// not write, such as a number for a user name.
void storeAccount(const QByteArray& data)
{
    wait(ConnectionSecrets::saveData(data, TapoStore::secretService, TapoStore::secretAccount));
}

// The class shares one keychain; each test starts without the item.
void forgetAccount()
{
    // QKeychain is addressed directly here, so it needs the full service name and not the short
    // one that ConnectionSecrets takes.
    QKeychain::DeletePasswordJob job(ConnectionSecrets::fullService(TapoStore::secretService));
    // The job lives on the stack. With auto-delete left on, QKeychain would also try to delete it
    // after it finished.
    job.setAutoDelete(false);
    job.setKey(TapoStore::secretAccount);
    // The wait on finished is set up before start(), so the signal cannot pass unnoticed. The
    // job's error is not read, because a missing item is just the state the test wants.
    auto ended = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    wait([&]() -> QCoro::Task<> { co_await ended; }());
}

} // namespace

// The store over fake plugs on the small local network of the test's own
// namespace, with its account in a Secret Service of the test's own and a
// real history database.
class TapoStoreTest : public QObject
{
    Q_OBJECT

    QString m_root;

    QString devicesFile() const { return m_root + QStringLiteral("/Tapo/devices.json"); }
    // A store reads this file in load(), so call this before readyStore(). A store that has
    // already loaded keeps its own list.
    void writeDevices(const QList<TapoMeter>& meters) const
    {
        AtomicFile::write(devicesFile(), TapoArchive::encode(meters));
    }
    // A store that has loaded, with the fakes' account typed in.
    std::unique_ptr<TapoStore> readyStore(bool typed = true) const
    {
        auto store = std::make_unique<TapoStore>(m_root);
        // Shortens the search with times of the test's own and passes the cancel token on, so that
        // store.cancel() can still reach a running discovery.
        store->setDiscovery([](CancelToken cancel) {
            return TapoMeterDiscovery::scan(std::move(cancel), {200ms, 50ms});
        });
        wait(store->load());
        // load() fills both fields from a stored account, so typing comes after it and has the
        // last word. With typed false, the fields hold just what the keychain gave, which is
        // nothing after init().
        if (typed) {
            store->setUsername(FakeTapo::defaultUsername);
            store->setPassword(FakeTapo::defaultPassword);
        }
        return store;
    }
    // On a timeout the macro records the failure and returns from settle() alone, so the calling
    // test may run on to its next check.
    static void settle(const TapoStore& store) { QTRY_VERIFY_WITH_TIMEOUT(!store.busy(), 30000); }
    // Adds up the revisions of the Tapo entries as a measure of how many saves reached the
    // history: entries with revisions 1 and 2 would give 3, no entries give 0. It opens a database
    // of its own on m_root, so it counts what is stored and not what the store under test holds in
    // memory.
    int historyBatches() const
    {
        HistoryDatabase database(m_root);
        int count = 0;
        for (const HistoryDatabase::Entry& entry : database.entries(QStringLiteral("Tapo")))
            count += int(entry.revision);
        return count;
    }

private slots:
    // The fakes listen at fixed addresses of the prepared network. A failure here makes QTest skip
    // the whole class, instead of letting each test run into its own timeouts.
    void initTestCase()
    {
        if (!Lan::active())
            QFAIL("runs only through tests/support/in-lan-with-secret-service");
    }
    // QTest calls this before each test function and also before each data row, so the rows of
    // account() do not share a folder either. The keychain outlives the fresh home and has to be
    // cleared separately.
    void init()
    {
        m_root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        forgetAccount();
    }

    // Account and meter file are both in place, so the missing load() is the one thing that can
    // hold back scan() and refresh(). The plug must see no exchange and the store must keep its
    // first message.
    void nothingRunsBeforeTheLoad()
    {
        FakeTapo fake(Lan::firstDevice);
        writeDevices({listed(QString::fromLatin1(FakeTapo::deviceID), fake.host(), "Alt")});
        TapoStore store(m_root);
        store.setUsername(FakeTapo::defaultUsername);
        store.setPassword(FakeTapo::defaultPassword);
        store.scan(fake.host());
        wait(store.refresh());
        QVERIFY(!store.busy());
        QVERIFY(fake.exchanges().isEmpty());
        QVERIFY(store.devices().isEmpty());
        QCOMPARE(store.message(), QStringLiteral("Nur bestätigte Tapo-Energiemessgeräte werden angezeigt."));
        QVERIFY(!store.ready());
        QVERIFY(!store.automatic());
    }

    void accountRoundTripThroughTheKeychain()
    {
        // No item is no failure, but no account either.
        auto store = readyStore(false);
        QVERIFY(store->ready());
        QCOMPARE(store->error(), std::nullopt);
        QVERIFY(!store->hasAccount());
        store->scan();
        QVERIFY(!store->busy());
        store->setUsername(QStringLiteral("  haus@example.org\n"));
        store->setPassword(QStringLiteral(" pass wort "));
        store->saveAccount();
        // saveAccount() only starts the write. The store is busy on return, and the message about
        // the stored account appears after the write has ended.
        QVERIFY(store->busy());
        settle(*store);
        QCOMPARE(store->message(),
                 QStringLiteral("Zugangsdaten separat für Enlumo im Schlüsselbund gespeichert."));
        QCOMPARE(store->error(), std::nullopt);
        QCOMPARE(store->username(), QStringLiteral("  haus@example.org\n")); // the field keeps what was typed

        TapoStore restarted(m_root);
        QSignalSpy ready(&restarted, &TapoStore::readyChanged);
        wait(restarted.load());
        QCOMPARE(restarted.username(), QStringLiteral("haus@example.org"));
        QCOMPARE(restarted.password(), QStringLiteral(" pass wort "));
        QCOMPARE(restarted.error(), std::nullopt);
        // Loading again must not announce readiness a second time, so the count of readyChanged
        // stays at 1.
        wait(restarted.load());
        QCOMPARE(ready.count(), 1);
        // The names are spelled out here instead of taken from the store's constants. If a
        // constant changed, accounts already stored would no longer be found, and these literals
        // make the test fail in that case.
        const auto raw =
            wait(ConnectionSecrets::loadData(QStringLiteral("Tapo.v1"), QStringLiteral("local-account")));
        QCOMPARE(QJsonDocument::fromJson(*raw).object(),
                 (QJsonObject{{"username", "haus@example.org"}, {"password", " pass wort "}}));
        QCOMPARE(ConnectionSecrets::fullService(TapoStore::secretService),
                 QStringLiteral("be.zq4.Enlumo.Tapo.v1"));

        // Empty fields are stored as they are.
        restarted.setUsername(QString());
        restarted.setPassword(QString());
        restarted.saveAccount();
        settle(restarted);
        QCOMPARE(ConnectionSecrets::decode(
                     *wait(ConnectionSecrets::loadData(TapoStore::secretService, TapoStore::secretAccount))),
                 QJsonValue(QJsonObject{{"username", ""}, {"password", ""}}));
    }

    // The user name and the password are judged differently. A name of blanks counts as missing,
    // because trimming would leave nothing, but a password of three blanks counts as given,
    // because passwords are kept untrimmed.
    void account_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("complete");
        QTest::newRow("both") << "haus@example.org"
                              << "x" << true;
        QTest::newRow("blank user name") << " \t\n"
                                         << "x" << false;
        QTest::newRow("no password") << "haus@example.org"
                                     << "" << false;
        QTest::newRow("password of blanks") << "haus@example.org"
                                            << "   " << true;
    }
    // hasAccount() depends on the two typed fields and works without load(). The collector's
    // connections have to carry an account in exactly the same cases.
    void account()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        TapoStore store(m_root);
        store.setUsername(username);
        store.setPassword(password);
        QTEST(store.hasAccount(), "complete");
        QCOMPARE(store.collectorConnections().account.has_value(), store.hasAccount());
    }

    // Two meters share the id "a", which encode() writes but loading rejects. After that neither
    // scan() nor refresh() may run, even with a complete account, and the bytes of the file must
    // stay as they were so that nothing in it is overwritten.
    void aDamagedFileBlocksSearchAndRefreshForTheRun()
    {
        FakeTapo fake(Lan::firstDevice);
        const QByteArray damaged =
            TapoArchive::encode({listed("a", fake.host(), "A"), listed("a", fake.host(), "B")});
        AtomicFile::write(devicesFile(), damaged);
        // A number where the user name should be text makes the stored account unreadable, so this
        // load fails twice: once for the file and once for the keychain.
        storeAccount(R"({"username":1,"password":"x"})");
        auto store = readyStore();
        // The keychain's complaint replaces the file's.
        QVERIFY(store->error()->startsWith(QStringLiteral("Gespeicherter Zugang nicht lesbar.")));
        QVERIFY(store->devices().isEmpty());
        store->scan(fake.host());
        QVERIFY(!store->busy());
        wait(store->refresh());
        QVERIFY(fake.exchanges().isEmpty());
        QCOMPARE(AtomicFile::read(devicesFile()), damaged);

        // With a readable account in the keychain the file's own error stays visible. The account
        // is complete this time, so the refused scan() can only come from the damaged file.
        storeAccount(R"({"username":"haus@example.org","password":"x"})");
        TapoStore second(m_root);
        wait(second.load());
        QCOMPARE(second.error(), QStringLiteral("Tapo-Daten konnten nicht geladen werden: Ungültige lokale "
                                                "Tapo-Gerätedatei."));
        QVERIFY(second.hasAccount());
        second.scan(fake.host());
        QVERIFY(!second.busy());
    }

    // Checks one typed address without a discovery: first with success, then with a plug that
    // refuses the request. Success has to reach the list, the file and the history; failure may
    // touch none of the stored data.
    void checkingOneAddress()
    {
        FakeTapo fake(Lan::firstDevice);
        auto store = readyStore();
        QSignalSpy busy(store.get(), &TapoStore::busyChanged);
        store->scan(fake.host());
        QVERIFY(store->busy());
        QVERIFY(store->scanning());
        store->scan(fake.host()); // while busy: nothing
        settle(*store);
        QVERIFY(!store->scanning());
        // One signal for becoming busy and one for becoming idle. A third would mean that the
        // second scan() had been started or queued instead of dropped.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(store->message(), QStringLiteral("1 Messgeräte bestätigt; 0") + rejectedSuffix);
        QCOMPARE(names(store->devices()), QStringList{"Waschmaschine@192.168.78.21"});
        QCOMPARE(names(wait(TapoArchive(m_root).load())), names(store->devices()));
        QCOMPARE(historyBatches(), 1);
        // Three calls are the cost of one check, so this count would be higher if the dropped
        // scan() had reached the plug.
        QCOMPARE(fake.methods().size(), 3);

        // A failing check leaves list and file as they were.
        const QByteArray file = AtomicFile::read(devicesFile());
        fake.setFault(FakeTapo::Step::request, FakeTapo::Fault::refused);
        store->scan(fake.host());
        settle(*store);
        QCOMPARE(store->error(), QStringLiteral("Tapo hat die Leseanfrage abgelehnt."));
        // A failed check of a single address sets the error but no closing message, so the last
        // progress line is still there.
        QCOMPARE(store->message(), QStringLiteral("Prüfe Messfunktion 1/1 · 192.168.78.21"));
        QCOMPARE(store->devices().size(), 1);
        QCOMPARE(AtomicFile::read(devicesFile()), file);
    }

    void networkSearchMergesSortsAndSummarises()
    {
        FakeTapo ten(Lan::firstDevice, QStringLiteral("ID-10"));
        ten.setInfo("nickname", base64("waschmaschine 10"));
        FakeTapo nine(Lan::secondDevice, QStringLiteral("ID-9"));
        nine.setInfo("nickname", base64("Waschmaschine 9"));
        // This plug is set to energy version 2 and has to be confirmed all the same.
        nine.setEnergyVersion(2);
        const QByteArray answer =
            TapoResponder::answer(QStringLiteral("SMART.TAPOPLUG"), QStringLiteral("KLAP"));
        TapoResponder responder;
        responder.addDevice({Lan::firstDevice, answer});
        responder.addDevice({Lan::secondDevice, answer});
        responder.addDevice({Lan::thirdDevice, answer}); // answers, but nothing listens on port 80

        // Known meters: one of them now answers at another address.
        writeDevices({listed("ID-9", "10.77.0.4", "Alt"), listed("ID-1", "10.77.0.2", "Keller")});
        auto store = readyStore();
        store->scan();
        // Read right after scan() returns and before the event loop runs again, so it is still the
        // opening message.
        QCOMPARE(store->message(), QStringLiteral("Suche im lokalen Netz …"));
        settle(*store);
        QCOMPARE(store->error(), std::nullopt);
        QCOMPARE(store->message(), QStringLiteral("2 Messgeräte bestätigt; 1") + rejectedSuffix);
        // 9 before 10, case ignored; the known meter took its new address and name.
        QCOMPARE(names(store->devices()), (QStringList{"Keller@10.77.0.2", "Waschmaschine 9@192.168.78.22",
                                                       "waschmaschine 10@192.168.78.21"}));
        // This meter was not found by the search, so it keeps the status it got on loading.
        QCOMPARE(store->devices()[0].status, QStringLiteral("Lokaler Datenstand"));
        QCOMPARE(names(wait(TapoArchive(m_root).load())), names(store->devices()));
        // Two meters were confirmed but the sum is 1: a search goes into the history as one batch,
        // not as one per meter.
        QCOMPARE(historyBatches(), 1);
    }

    // No responder is running, so the discovery ends without candidates. The known meter has to
    // survive that.
    void searchWithoutAnswers()
    {
        writeDevices({listed("ID-1", "10.77.0.2", "Keller")});
        auto store = readyStore();
        // The file goes away after the load, so finding it again at the end proves that the search
        // wrote it.
        QVERIFY(QFile::remove(devicesFile()));
        store->scan();
        settle(*store);
        QCOMPARE(store->message(),
                 QStringLiteral("Keine passenden UDP-Antworten. Geräte-IP manuell prüfen; manche "
                                "Firmware antwortet nicht auf Broadcast."));
        QCOMPARE(names(store->devices()), QStringList{"Keller@10.77.0.2"});
        // Rewritten all the same.
        QCOMPARE(names(TapoArchive::decode(AtomicFile::read(devicesFile()))), names(store->devices()));
    }

    // Cancels a search with one meter already confirmed, one under check and one still waiting.
    // Confirmed meters are taken over only when a search completes, so the list stays empty and no
    // file appears, although the first plug had answered.
    void cancelDuringTheSecondCandidate()
    {
        FakeTapo first(Lan::firstDevice, QStringLiteral("ID-1"));
        FakeTapo second(Lan::secondDevice, QStringLiteral("ID-2"));
        // Five seconds hold the second check open long enough for cancel() to arrive during it.
        second.setAnswerDelay(5000);
        FakeTapo third(Lan::thirdDevice, QStringLiteral("ID-3"));
        const QByteArray answer =
            TapoResponder::answer(QStringLiteral("SMART.TAPOPLUG"), QStringLiteral("KLAP"));
        TapoResponder responder;
        for (const QHostAddress& address : {Lan::firstDevice, Lan::secondDevice, Lan::thirdDevice})
            responder.addDevice({address, answer});
        auto store = readyStore();
        store->scan();
        // Waits for the progress line of the second candidate. An earlier cancel would hit the
        // discovery or the first check and prove less.
        QTRY_COMPARE_WITH_TIMEOUT(store->message(), QStringLiteral("Prüfe Messfunktion 2/3 · 192.168.78.22"),
                                  20000);
        store->cancel();
        settle(*store);
        QCOMPARE(store->message(), QStringLiteral("Suche abgebrochen; vorhandene Geräte bleiben erhalten."));
        QVERIFY(!store->scanning());
        QVERIFY(store->devices().isEmpty());
        QVERIFY(!QFile::exists(devicesFile()));
        QVERIFY(third.exchanges().isEmpty());
        QCOMPARE(store->error(), std::nullopt);
    }

    // A refresh treats each meter on its own: one failure neither stops the others nor costs the
    // old reading of the meter that failed. The second half puts a device with another id at a
    // known address.
    void refreshWithOneUnreachableMeter()
    {
        FakeTapo fake(Lan::firstDevice);
        const TapoMeter reachable = listed(QString::fromLatin1(FakeTapo::deviceID), fake.host(), "Alt");
        const TapoMeter gone = listed("ID-gone", "10.77.0.2", "Keller");
        writeDevices({reachable, gone});
        auto store = readyStore();
        QCOMPARE(store->devices()[1].status, QStringLiteral("Lokaler Datenstand"));
        wait(store->refresh());
        QCOMPARE(store->message(), QStringLiteral("1 von 2 Messgeräten aktualisiert."));
        // A refresh does not sort the list again. By its new name "Waschmaschine" would come after
        // "Keller", yet it stays at index 0.
        QCOMPARE(store->devices()[0].status, QStringLiteral("Aktuell"));
        QCOMPARE(store->devices()[0].name, QStringLiteral("Waschmaschine"));
        const TapoMeter kept = store->devices()[1];
        QVERIFY(kept.status.startsWith(QStringLiteral("Keine Verbindung zum Gerät")));
        QCOMPARE(kept.watts, gone.watts);
        QCOMPARE(kept.received, gone.received);
        QCOMPARE(historyBatches(), 1);
        // Decoded straight from the file, because a store that loads it would replace the status
        // with "Lokaler Datenstand".
        QCOMPARE(TapoArchive::decode(AtomicFile::read(devicesFile()))[1].status, kept.status);

        // Another device at a known address.
        FakeTapo other(Netns::device, QStringLiteral("ID-other"));
        writeDevices({listed("ID-mine", other.host(), "Meins")});
        auto second = readyStore();
        wait(second->refresh());
        // The id that answers is compared with the stored one. On a mismatch the meter keeps its
        // name and gets a status asking for a new search, so readings of a foreign device do not
        // end up under it.
        QCOMPARE(second->devices()[0].status,
                 QStringLiteral("IP gehört inzwischen zu einem anderen Gerät; Suche erneut starten."));
        QCOMPARE(second->devices()[0].name, QStringLiteral("Meins"));
    }

    void refreshKeepsReadingsWhenTheSaveFails()
    {
        FakeTapo fake(Lan::firstDevice);
        writeDevices({listed(QString::fromLatin1(FakeTapo::deviceID), fake.host(), "Alt")});
        auto store = readyStore();
        // A folder in the place of the database file makes saving to the history fail while the
        // plug itself still answers.
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/history.sqlite3")));
        wait(store->refresh());
        QVERIFY(store->error()->startsWith(QStringLiteral("Lokale Speicherung fehlgeschlagen: ")));
        QCOMPARE(store->message(), QStringLiteral("Nur bestätigte Tapo-Energiemessgeräte werden angezeigt."));
        // The new reading is already in the list although saving failed. Only the message about
        // updated meters is left out.
        QCOMPARE(store->devices()[0].status, QStringLiteral("Aktuell"));
        QVERIFY(!store->busy());

        // The error stays through a successful refresh, until a search starts.
        QVERIFY(QDir(m_root + QStringLiteral("/history.sqlite3")).removeRecursively());
        wait(store->refresh());
        QCOMPARE(store->message(), QStringLiteral("1 von 1 Messgeräten aktualisiert."));
        QVERIFY(store->error());
        store->scan(fake.host());
        // Checked before settle(): scan() clears the old error as it starts, not when it ends.
        QCOMPARE(store->error(), std::nullopt);
        settle(*store);
    }

    void refreshWhileSearchingDoesNothing()
    {
        FakeTapo fake(Lan::firstDevice);
        // The delay keeps the search running while refresh() is called. Without it the search
        // might be over, and the refresh would rightly go ahead.
        fake.setAnswerDelay(300);
        writeDevices({listed(QString::fromLatin1(FakeTapo::deviceID), fake.host(), "Alt")});
        auto store = readyStore();
        store->scan(fake.host());
        const QString message = store->message();
        const QList<TapoMeter> devices = store->devices();
        wait(store->refresh());
        QCOMPARE(store->message(), message);
        QCOMPARE(store->devices(), devices);
        settle(*store);

        // Nor without an account or without meters.
        auto anonymous = readyStore(false);
        // Drops what the search above left in the records, so an empty list now speaks for the
        // refresh alone.
        fake.clearRecords();
        wait(anonymous->refresh());
        QVERIFY(fake.exchanges().isEmpty());
        // The search has saved a meter, so the file has to go before the next store loads.
        QFile::remove(devicesFile());
        auto empty = readyStore();
        wait(empty->refresh());
        QCOMPARE(empty->message(), QStringLiteral("Nur bestätigte Tapo-Energiemessgeräte werden angezeigt."));
    }

    void automaticIsASetting()
    {
        TapoStore store(m_root);
        QSignalSpy changed(&store, &TapoStore::automaticChanged);
        // The second call changes nothing and therefore must not signal again.
        store.setAutomatic(true);
        store.setAutomatic(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Settings::open()->value(TapoStore::automaticKey).toString(), QStringLiteral("true"));
        TapoStore restarted(m_root);
        // The new store knows the setting without load(), unlike its account and its meters.
        QVERIFY(restarted.automatic());
    }

    void collectorConnectionsCarryTheTypedAccount()
    {
        writeDevices({listed("a", "192.168.1.20", "Waschmaschine"), listed("b", "192.168.1.21", "Trockner")});
        auto store = readyStore(false);
        store->setUsername(QStringLiteral(" haus@example.org "));
        store->setPassword(QStringLiteral("geheim"));
        const CollectorImport::TapoConnections connections = store->collectorConnections();
        QCOMPARE(connections.account->username, QStringLiteral(" haus@example.org "));
        QCOMPARE(connections.account->password, QStringLiteral("geheim"));
        QCOMPARE(connections.meters.size(), 2);
        QCOMPARE(connections.meters[1].host, QStringLiteral("192.168.1.21"));
        QCOMPARE(connections.meters[1].name, QStringLiteral("Trockner"));
    }
};

// The class declares Q_OBJECT in a .cpp file, so the moc output has to be included below it.
ENLUMO_TEST(TapoStoreTest)
#include "tst_TapoStore.moc"
