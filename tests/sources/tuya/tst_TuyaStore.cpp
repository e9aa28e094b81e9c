/*
 * Runs the store against a local HTTPS peer, real files and a real keychain service. Before each
 * test init gives it a new home folder, a new peer and a keychain without the account; a test then
 * puts files in place, builds a store and waits for its coroutines. A store has to be loaded
 * before it fetches anything, and several tests build a second store over the same folder or
 * settings to see what was kept. Results are read from the store, the saved files, the history
 * database and the peer's list of requests.
 */
#include "core/ConnectionSecrets.h"
#include "core/HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "sources/tuya/TuyaArchive.h"
#include "sources/tuya/TuyaStore.h"
#include "support/Await.h"
#include "support/FakeTuya.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

using TestSupport::wait;

const QDateTime old(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);

// An older reading as an earlier run would have saved it. Its time and values differ from what the
// peer sends, so a kept reading can be told from a new one.
TuyaMeter known(const QString& id, double watts)
{
    return TuyaMeter{id, QStringLiteral("Alt ") + id, watts, 229.0, 0.1, old, true, TuyaMeter::cloudStatus};
}

// Power is given in tenths of a watt, as the peer sends it: 1000 is read back as 100.0 W.
FakeTuya::Socket plug(const QString& id, int tenthsW)
{
    return FakeTuya::Socket{id, QStringLiteral("Steckdose ") + id, true, tenthsW, 2300, 250};
}

void forgetCredentials()
{
    // The job lives on the stack, so its automatic deletion has to be switched off or it would be
    // deleted a second time. Its result is not looked at, because having nothing to delete is the
    // normal case.
    QKeychain::DeletePasswordJob job(ConnectionSecrets::fullService(TuyaStore::secretService));
    job.setAutoDelete(false);
    job.setKey(TuyaStore::secretAccount);
    auto ended = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    // The coroutine reaches ended through the lambda's captures, and the lambda is a temporary. It
    // lives until the end of this statement, so the wait has to happen within it.
    wait([&]() -> QCoro::Task<> { co_await ended; }());
}

QStringList ids(const QList<TuyaMeter>& meters)
{
    QStringList result;
    for (const TuyaMeter& meter : meters)
        result.append(meter.id);
    return result;
}

} // namespace

// The store over the test's own HTTPS Tuya peer, a Secret Service of the
// test's own and a real data folder with its history database.
class TuyaStoreTest : public QObject
{
    Q_OBJECT

    QString m_root;
    std::unique_ptr<FakeTuya> m_fake;

    QString file(const char* name) const { return m_root + QStringLiteral("/Tuya/") + QLatin1String(name); }
    std::unique_ptr<TuyaStore> store() const
    {
        // Not loaded yet. Each call gives a separate store over the same folder, which is how the
        // tests play a later launch. The peer's certificate must be trusted explicitly for HTTPS
        // to work.
        return std::make_unique<TuyaStore>(
            m_root, TuyaCloud::Options{.trustedCertificates = {m_fake->identity().certificate}});
    }
    // Loaded, with the peer's credentials typed in.
    std::unique_ptr<TuyaStore> readyStore() const
    {
        // The load comes first because it reads the account from the keychain and nothing is
        // fetched before it. The typed credentials are not saved.
        auto loaded = store();
        wait(loaded->load());
        loaded->setClientID(FakeTuya::clientID);
        loaded->setSecret(FakeTuya::secret);
        return loaded;
    }
    int historyBatches() const
    {
        // Adds up the revisions instead of counting entries: one entry at revision 3 counts as 3.
        HistoryDatabase database(m_root);
        int count = 0;
        for (const HistoryDatabase::Entry& entry : database.entries(QStringLiteral("Tuya")))
            count += int(entry.revision);
        return count;
    }

private slots:
    void init()
    {
        // The order matters: the endpoint can be set only once the peer exists, and before a test
        // builds its store. The keychain entry does not live in the home folder, so without the
        // last step the account saved by credentialsRoundTrip could reach the next test.
        m_root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        m_fake = std::make_unique<FakeTuya>();
        ObservedSettings::shared().setValue(TuyaCloud::endpointKey, m_fake->endpoint());
        forgetCredentials();
    }
    void cleanup() { m_fake.reset(); }

    void startsWithTheHint()
    {
        // The constructor picks the device id up from the settings, so it is there before any
        // load.
        ObservedSettings::shared().setValue(TuyaStore::deviceIDKey, QStringLiteral("bfStudio01"));
        const auto fresh = store();
        QCOMPARE(fresh->message(), QStringLiteral("Zentraleuropa · nur lesender Zugriff. Live-Messwerte und "
                                                  "Cloud-Statistik benötigen getrennte API-Freigaben."));
        QCOMPARE(fresh->deviceID(), QStringLiteral("bfStudio01"));
        QVERIFY(!fresh->ready());
        // Nothing runs before the load.
        fresh->setClientID(FakeTuya::clientID);
        fresh->setSecret(FakeTuya::secret);
        wait(fresh->refresh());
        wait(fresh->fetchStatistics(2024, std::nullopt));
        QVERIFY(m_fake->requests().isEmpty());
    }

    void loadRunsInOrderAndLatchesFailures()
    {
        // Three sources are spoiled: a device list with the same id twice, statistics that are an
        // object where a list belongs, and a keychain entry that is not JSON. The load must still
        // end as ready, with a latch set for each file.
        AtomicFile::write(file("devices.json"), TuyaArchive::encode({known("a", 1), known("a", 2)}));
        AtomicFile::write(file("statistics.json"), "{}");
        wait(ConnectionSecrets::saveData("not json", TuyaStore::secretService, TuyaStore::secretAccount));
        auto loaded = store();
        QSignalSpy errors(loaded.get(), &TuyaStore::errorChanged);
        wait(loaded->load());
        QVERIFY(loaded->ready());
        QVERIFY(loaded->loadFailed());
        QVERIFY(loaded->statisticsLoadFailed());
        QVERIFY(loaded->devices().isEmpty());
        // The devices file's error first, then the keychain's replaced it.
        QCOMPARE(errors.size(), 2);
        QVERIFY(loaded->error() && *loaded->error() != QStringLiteral("Ungültige Tuya-Gerätedatei."));
        QVERIFY(loaded->statisticsError());

        // Neither latch lets anything through, credentials saved or not.
        loaded->setClientID(FakeTuya::clientID);
        loaded->setSecret(FakeTuya::secret);
        loaded->saveAccount();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded->busy(), 30000);
        wait(loaded->refresh());
        wait(loaded->refresh(QStringLiteral("a")));
        wait(loaded->fetchStatistics(2024, std::nullopt));
        QVERIFY(m_fake->requests().isEmpty());
        // A refused file is left byte for byte as it was, so the failed load costs the user no
        // data.
        QCOMPARE(AtomicFile::read(file("devices.json")), TuyaArchive::encode({known("a", 1), known("a", 2)}));
    }

    void credentialsRoundTrip()
    {
        auto first = store();
        wait(first->load());
        QVERIFY(first->clientID().isEmpty() && !first->error());
        const QString hint = first->message();
        // A blank before the id, an empty id and an empty secret: each makes the account
        // incomplete, and saving then does nothing, not even for a moment as busy.
        for (const auto& [id, secret] :
             {std::pair{" " + FakeTuya::clientID, FakeTuya::secret}, std::pair{QString(), FakeTuya::secret},
              std::pair{FakeTuya::clientID, QString()}}) {
            first->setClientID(id);
            first->setSecret(secret);
            QVERIFY(!first->hasAccount());
            first->saveAccount();
            QVERIFY(!first->busy());
        }
        QCOMPARE(first->message(), hint);

        first->setClientID(FakeTuya::clientID);
        first->setSecret(QStringLiteral(" geheim mit Blanks "));
        first->saveAccount();
        // busy is set before saveAccount returns, which is what makes the second call below a
        // no-op.
        QVERIFY(first->busy());
        first->saveAccount(); // while busy: nothing
        QTRY_VERIFY_WITH_TIMEOUT(!first->busy(), 30000);
        QCOMPARE(first->message(), QStringLiteral("Tuya-API-Zugang im Schlüsselbund gespeichert."));
        QVERIFY(!first->error());

        auto second = store();
        wait(second->load());
        QCOMPARE(second->clientID(), FakeTuya::clientID);
        // Blanks around the secret are part of it and come back unchanged, while the client id was
        // refused for one.
        QCOMPARE(second->secret(), QStringLiteral(" geheim mit Blanks "));
    }

    void refreshReadsOneAfterAnother()
    {
        m_fake->addSocket(plug("a", 1000));
        m_fake->addSocket(plug("c", 3000));
        // Socket b is known locally but missing at the peer, so its read fails between two that
        // succeed.
        AtomicFile::write(file("devices.json"),
                          TuyaArchive::encode({known("a", 1), known("b", 2), known("c", 3)}));
        auto loaded = readyStore();
        wait(loaded->refresh());
        QCOMPARE(loaded->message(), QStringLiteral("2 von 3 Messsteckdosen abgerufen."));
        QCOMPARE(ids(loaded->devices()), (QStringList{"a", "b", "c"}));
        QCOMPARE(loaded->devices()[0].watts, 100.0);
        QCOMPARE(loaded->devices()[2].watts, 300.0);
        // A failed socket keeps its old values and its old time; only the status changes. Its
        // place in the list stays too.
        TuyaMeter failed = known("b", 2);
        failed.status = TuyaStore::failedStatus;
        QCOMPARE(loaded->devices()[1], failed);
        QVERIFY(loaded->error() &&
                loaded->error()->startsWith(QStringLiteral("Tuya · Geräteinformationen · ")));
        // The two successful readings of one refresh go into the history together.
        QCOMPARE(historyBatches(), 1);
        QCOMPARE(ids(TuyaArchive::decode(AtomicFile::read(file("devices.json")))),
                 (QStringList{"a", "b", "c"}));

        // Adding a known id replaces it in place; a new one is appended.
        m_fake->addSocket(plug("b", 2000));
        wait(loaded->refresh(QStringLiteral("b")));
        QCOMPARE(ids(loaded->devices()), (QStringList{"a", "b", "c"}));
        QCOMPARE(loaded->devices()[1].watts, 200.0);
        QCOMPARE(loaded->message(), QStringLiteral("1 von 1 Messsteckdosen abgerufen."));
        QVERIFY(!loaded->error());
    }

    void addingAnUnknownSocketAddsNothing()
    {
        auto loaded = readyStore();
        // The id is not in the list yet, so its failure leaves no empty entry behind. The refresh
        // of the empty list below counts as a success: it clears the error and writes an empty
        // array.
        wait(loaded->refresh(QStringLiteral("missing1")));
        QVERIFY(loaded->devices().isEmpty());
        QCOMPARE(loaded->message(), QStringLiteral("0 von 1 Messsteckdosen abgerufen."));
        QVERIFY(loaded->error());

        wait(loaded->refresh());
        QCOMPARE(loaded->message(), QStringLiteral("0 von 0 Messsteckdosen abgerufen."));
        QVERIFY(!loaded->error());
        QCOMPARE(AtomicFile::read(file("devices.json")), QByteArray("[]"));
    }

    void aFailedSaveKeepsTheReadings()
    {
        m_fake->addSocket(plug("a", 1000));
        // Loaded before the folder name is blocked, so that the obstacle meets the save and not
        // the load.
        auto loaded = readyStore();
        // The folder cannot be made: a file holds its name.
        AtomicFile::write(m_root + QStringLiteral("/Tuya"), "x");
        wait(loaded->refresh(QStringLiteral("a")));
        QVERIFY(loaded->error() && loaded->error()->startsWith(QStringLiteral("Lokale Speicherung: ")));
        QCOMPARE(loaded->message(), QStringLiteral("1 von 1 Messsteckdosen abgerufen."));
        QCOMPARE(ids(loaded->devices()), QStringList{"a"});
        QVERIFY(!loaded->busy());
    }

    void statisticsReplaceTheirIdentityAtTheEnd()
    {
        m_fake->addSocket(plug("a", 1000));
        // Both records share device and period, but the identity includes the kind: a:2024:months
        // is replaced and a:2024:days stays. The new record is appended, so the order turns from
        // stale, other into other, new, and 99 gives way to the peer's 12.5.
        const TuyaStatistics stale{"a", "2024", "months", {{"202401", 99}}, old};
        const TuyaStatistics other{"a", "2024", "days", {}, old};
        AtomicFile::write(file("statistics.json"), TuyaArchive::encodeStatistics({stale, other}));
        auto loaded = readyStore();
        loaded->setDeviceID(QStringLiteral("a"));
        wait(loaded->fetchStatistics(2024, std::nullopt));
        QVERIFY(!loaded->statisticsError());
        QCOMPARE(loaded->statistics().size(), 2);
        QCOMPARE(loaded->statistics()[0], other);
        QCOMPARE(loaded->statistics()[1].id(), stale.id());
        QCOMPARE(loaded->statistics()[1].values.value("202401"), 12.5);
        QCOMPARE(TuyaArchive::decodeStatistics(AtomicFile::read(file("statistics.json"))),
                 loaded->statistics());

        // A bad period is the client's to refuse.
        wait(loaded->fetchStatistics(1999, std::nullopt));
        QCOMPARE(loaded->statisticsError(), QStringLiteral("Ungültiger Statistikzeitraum."));

        // A failed save keeps file and list as they were.
        const QList<TuyaStatistics> before = loaded->statistics();
        const QByteArray bytes = AtomicFile::read(file("statistics.json"));
        // A folder of the same name takes the place of the file, so the save cannot put a file
        // there.
        QVERIFY(QFile::remove(file("statistics.json")));
        QVERIFY(QDir().mkpath(file("statistics.json")));
        wait(loaded->fetchStatistics(2024, 2));
        QVERIFY(loaded->statisticsError());
        QCOMPARE(loaded->statistics(), before);
        QVERIFY(!loaded->busy());
    }

    void automaticSurvivesALaunch()
    {
        {
            // The block destroys the first store before the second one is built, so the flag can
            // come only from the settings.
            auto first = store();
            QVERIFY(!first->automatic());
            first->setAutomatic(true);
        }
        QCOMPARE(ObservedSettings::shared().value(TuyaStore::automaticKey).toBool(), true);
        QVERIFY(store()->automatic());
    }
};

ENLUMO_TEST(TuyaStoreTest)
#include "tst_TuyaStore.moc"
