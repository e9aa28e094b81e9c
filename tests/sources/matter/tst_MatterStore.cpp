/*
 * Drives MatterStore from outside, through its calls, its status texts and its flags, with a
 * scripted backend and a local ledger behind it. A slot first prepares files, settings or the
 * script, then calls open(), because the store begins loading from its folder once it exists.
 * Results arrive later through the event loop, which is why most checks poll with QTRY and just
 * the immediate effects of a call are compared directly. The backend's list of calls shows whether
 * the controller was really started, independently of what the store reports.
 */
#include "EngineFixture.h"
#include "feeds/FeedNetwork.h"
#include "platform/Settings.h"
#include "sources/matter/MatterStore.h"
#include "support/FakeLedger.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A store over the scripted backend in a Matter folder of its own, with the
// local ledger as the ledger.
struct StoreFixture
{
    // Members are destroyed in reverse order, so the store goes before the ledger, folder and
    // backend it works with.
    EngineFixture files; // only its folder, backend, clock and keychain reset
    FakeLedger ledger;
    std::unique_ptr<MatterStore> store;

    StoreFixture()
    {
        // The download stamps the list with the real time.
        files.timing->setNow(QDateTime::currentDateTimeUtc());
        ledger.addRoots(2);
        // The address and the TLS settings are global to the process, so they are set here, before
        // any store can start a download.
        Settings::open()->setValue(MatterTrust::ledgerSetting, ledger.base());
        FeedNetwork::shared().setSslConfiguration(ledger.peer().clientConfiguration());
    }
    void open()
    {
        store = std::make_unique<MatterStore>(
            nullptr, MatterEngine::Options{files.backend.maker(), files.folder, files.timing, {}});
    }
    int ledgerRequests() { return int(ledger.peer().requests().size()); }
};

} // namespace

class MatterStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void newStore()
    {
        StoreFixture f;
        f.open();
        // Checked before the event loop has turned, so these are the values a user sees first. An
        // unknown device is named by its id.
        QCOMPARE(f.store->status(), QStringLiteral("Controller noch nicht gestartet"));
        QVERIFY(!f.store->error());
        QVERIFY(!f.store->running() && !f.store->pairing() && !f.store->downloading() &&
                !f.store->starting());
        QVERIFY(!f.store->trustDate());
        QCOMPARE(f.store->trustCount(), 0);
        QCOMPARE(f.store->name(72057593769492479ull), QStringLiteral("Gerät 72057593769492479"));
    }

    void autoStartRefreshesOldRoots_data()
    {
        // A list is renewed from an age of six days on, that is 6 × 86400 = 518400 seconds, the
        // limit included. A list dated in the future is kept.
        QTest::addColumn<qint64>("age"); // -1: no list
        QTest::addColumn<bool>("downloads");
        QTest::newRow("no list") << qint64(-1) << true;
        QTest::newRow("five days") << qint64(5 * 86400) << false;
        QTest::newRow("exactly six days") << qint64(518400) << true;
        QTest::newRow("in the future") << qint64(-200) << false;
    }
    void autoStartRefreshesOldRoots()
    {
        QFETCH(qint64, age);
        QFETCH(bool, downloads);
        StoreFixture f;
        if (age != -1)
            f.files.writeTrust(age);
        f.open();
        TestSupport::wait(f.store->autoStart());
        QTRY_VERIFY2_WITH_TIMEOUT(f.store->running(),
                                  qPrintable(f.store->status() + u'|' + f.store->error().value_or(QString())),
                                  30000);
        QCOMPARE(f.store->status(), QStringLiteral("Controller läuft · Geräte werden verbunden"));
        // The number of requests is compared just with zero, since a single download makes
        // several: the list and then each certificate.
        QCOMPARE(f.ledgerRequests() > 0, downloads);
        // Two is the number of roots the fixture put in the ledger. A list written by writeTrust
        // may have another length, so it is not counted.
        if (downloads)
            QCOMPARE(f.store->trustCount(), 2);
        // Whether or not a download came first, the engine gets exactly one start.
        QCOMPARE(f.files.backend.calls().count(QStringLiteral("start")), 1);
    }

    void failedDownloadLeavesTheControllerStopped()
    {
        StoreFixture f;
        // Set after the fixture has stored its own address and before open(), so the store sees
        // this one. With no earlier list to fall back on, a failed download must keep the
        // controller off.
        Settings::open()->setValue(MatterTrust::ledgerSetting,
                                   f.ledger.peer().url(QStringLiteral("/none")).toString());
        f.ledger.setRedirectToOtherHost(true);
        f.open();
        TestSupport::wait(f.store->autoStart());
        QCOMPARE(f.store->status(), QStringLiteral("Zertifikate nicht aktualisiert"));
        QCOMPARE(f.store->error(), QStringLiteral("CSA-Zertifikate konnten nicht geladen werden."));
        QVERIFY(!f.store->running() && !f.store->downloading());
        QVERIFY(!f.files.backend.calls().contains(QStringLiteral("start")));
    }

    void failedTrustWriteEndsTheLoadingStatus()
    {
        StoreFixture f;
        f.open();
        // The Matter folder cannot be made: a file stands in its place.
        QFile blocker(f.files.folder);
        // Opening for writing works just while no folder of that name exists, so this also relies
        // on open() not having made it yet.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TestSupport::wait(f.store->autoStart());
        // The download itself succeeds and saving its result is what fails. The status is polled
        // because it may still change after autoStart() has returned.
        QTRY_COMPARE_WITH_TIMEOUT(f.store->status(), QStringLiteral("Zertifikate nicht aktualisiert"), 30000);
        QVERIFY(f.store->error());
        QVERIFY(!f.files.backend.calls().contains(QStringLiteral("start")));
    }

    // A start refused for unreadable local files once left "Starte sicheren
    // Controller …" on show.
    void startRefusedAfterAFailedLoadEndsAsStopped()
    {
        StoreFixture f;
        f.files.writeTrust(60);
        // A cut-off array makes the device list unreadable. The trust list is fresh, so it cannot
        // be the cause of the refusal.
        f.files.writeFile(QStringLiteral("devices.json"), QByteArray("[{"));
        f.open();
        // Waits until the load has failed, so that start() meets a known error and not a load
        // still under way.
        QTRY_VERIFY_WITH_TIMEOUT(f.store->error(), 30000);
        f.store->start();
        QCOMPARE(f.store->status(), QStringLiteral("Starte sicheren Controller …"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->starting(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(f.store->status(), QStringLiteral("Controller nicht gestartet"), 30000);
        QCOMPARE(f.store->error(),
                 QStringLiteral("Lokale Matter-Dateien zuerst prüfen; Controller bleibt gestoppt."));
        QVERIFY(!f.store->running());
        // The refusal comes before the backend is touched at all, not just before its "start".
        QVERIFY(f.files.backend.calls().isEmpty());
    }

    void twoStartsReachTheEngineOnce()
    {
        StoreFixture f;
        f.files.writeTrust(60);
        f.open();
        f.store->start();
        // The flag must be up as soon as start() returns, because the second call below comes
        // before any event has been handled.
        QVERIFY(f.store->starting());
        QCOMPARE(f.store->status(), QStringLiteral("Starte sicheren Controller …"));
        f.store->start();
        QTRY_VERIFY2_WITH_TIMEOUT(f.store->running(),
                                  qPrintable(f.store->status() + u'|' + f.store->error().value_or(QString())),
                                  30000);
        QVERIFY(!f.store->starting());
        QCOMPARE(f.files.backend.calls().count(QStringLiteral("start")), 1);
    }

    void pairTrimsBothEnds()
    {
        StoreFixture f;
        f.files.writeTrust(60);
        f.open();
        f.store->start();
        QTRY_VERIFY_WITH_TIMEOUT(f.store->running(), 30000);
        // White space goes from both ends, line breaks included, but the space inside the name
        // stays. The pairing code is trimmed in the same way.
        f.store->pair(QStringLiteral(" \n Wasch maschine \t\n"), QStringLiteral("\n 34970112332 \r\n"));
        // Set at once, before the engine has answered.
        QVERIFY(f.store->pairing());
        QTRY_COMPARE_WITH_TIMEOUT(f.store->nodes().size(), 1, 30000);
        QCOMPARE(f.store->nodes().first().name, QStringLiteral("Wasch maschine"));
        QTRY_COMPARE_WITH_TIMEOUT(f.store->status(),
                                  QStringLiteral("Suche Gerät und stelle sichere Kopplung her …"), 30000);
        // The calls are filtered by part of their text, so this counts one session whatever else
        // is in the entry.
        QCOMPARE(f.files.backend.calls().filter(QStringLiteral("session")).size(), 1);
        QCOMPARE(f.store->name(f.store->nodes().first().id), QStringLiteral("Wasch maschine"));
    }

    void quitStopsTheControllerWithItsLastRecords()
    {
        StoreFixture f;
        f.files.writeTrust(60);
        f.files.backend.edit([](ScriptedMatter::Script& script) { script.recordOnStop = true; });
        // Clears what an earlier run may have left, so the value read at the end can only come
        // from this stop.
        TestSupport::wait(ConnectionSecrets::remove(
            MatterKeychain::serviceName, MatterKeychain::frameworkAccount(QStringLiteral("scripted/last"))));
        f.open();
        f.store->start();
        QTRY_VERIFY_WITH_TIMEOUT(f.store->running(), 30000);
        // The stack's last record needs this thread's keychain jobs: done
        // before the store goes, not left to a destruction that waits on it.
        f.store->finishBeforeQuit();
        // Compared without polling: finishBeforeQuit() has to return with the controller already
        // stopped.
        QVERIFY(!f.store->running());
        QCOMPARE(f.store->status(), QStringLiteral("Controller gestoppt; Kopplungen bleiben gespeichert"));
        f.store.reset();
        // Read after the store is gone, through a keychain object of its own, to show that the
        // record was really stored.
        QCOMPARE(MatterKeychain().storageData(QStringLiteral("scripted/last")),
                 std::optional(QByteArray("stopped")));
    }

    void eventsAfterTheStoreAreDropped()
    {
        StoreFixture f;
        // A device on disk gives the load something to report, so that events are pending when the
        // store goes.
        f.files.writeNodes({MatterNode{5, QStringLiteral("a"), EngineFixture::start}});
        f.open();
        f.store->stop();
        f.store.reset(); // its engine's events are still on their way
        // Lets late events be delivered. The real check is that none of them reaches the destroyed
        // store and crashes the test.
        QTest::qWait(100);
        QVERIFY(!f.store);
    }
};

ENLUMO_TEST(MatterStoreTest)
#include "tst_MatterStore.moc"
