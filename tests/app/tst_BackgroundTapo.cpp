/*
 * Runs the background collection step by step against a fake plug and checks which calls reach it.
 * One saved plug is put on disk first, start-up loads it, and then three ticks run with the plug
 * switch off, on and off again. The fake's log carries over from tick to tick, so each check
 * builds on the calls counted before it.
 */
#include "app/BackgroundCollection.h"
#include "app/EnergyStore.h"
#include "feeds/FeedNetwork.h"
#include "feeds/LocalData.h"
#include "platform/AtomicFile.h"
#include "platform/Settings.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoStore.h"
#include "support/Await.h"
#include "support/FakeTapo.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using TestSupport::wait;

TapoMeter plug(const QString& host)
{
    TapoMeter meter;
    meter.id = QString::fromLatin1(FakeTapo::deviceID);
    meter.host = host;
    meter.name = QStringLiteral("Waschmaschine");
    meter.model = QStringLiteral("P110");
    meter.watts = 3;
    meter.received = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
    meter.status = QStringLiteral("Aktuell");
    return meter;
}

} // namespace

// The collection loop reads the Tapo plugs, at a private address of the
// test's own network namespace, only while their switch is on.
class BackgroundTapoTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the test functions and skips them if it fails, so the fake plug is
    // never set up outside the namespace.
    void initTestCase()
    {
        if (!TestSupport::Netns::active())
            QFAIL("runs only through tests/support/in-netns");
    }

    void readsTapoOnlyWhileTheSwitchIsOn()
    {
        TestSupport::useFreshHome();
        // No feed is reachable in the namespace, so only the plug answers.
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        FakeTapo fake(TestSupport::Netns::device);
        // Has to be on disk before startUp, which loads it, and after the fake exists, because the
        // saved host is the fake's own.
        AtomicFile::write(LocalData::directory() + QStringLiteral("/Tapo/devices.json"),
                          TapoArchive::encode({plug(fake.host())}));
        QTemporaryDir folder;
        FeedNetwork network;
        network.setTimeout(std::chrono::milliseconds(500));
        LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};
        EnergyStore store{data};
        store.setBackupMaker([]() -> QCoro::Task<QString> { co_return QString(); });
        BackgroundCollection& loop = store.background();

        // The launch loads the plugs among the other stores.
        wait(loop.startUp());
        TapoStore& tapo = store.tapo();
        QVERIFY(tapo.ready());
        QCOMPARE(tapo.devices().size(), 1);
        // The file was written with "Aktuell", so loading has replaced the status. That makes the
        // "Aktuell" after the second tick proof of a new reading.
        QCOMPARE(tapo.devices()[0].status, QStringLiteral("Lokaler Datenstand"));
        tapo.setUsername(FakeTapo::defaultUsername);
        tapo.setPassword(FakeTapo::defaultPassword);

        // The user name and password are already set, so only the switch can hold this tick back.
        wait(loop.tick(1));
        QVERIFY(fake.exchanges().isEmpty());

        tapo.setAutomatic(true);
        wait(loop.tick(2));
        QCOMPARE(fake.methods(), (QStringList{"get_device_info", "component_nego", "get_energy_usage"}));
        QCOMPARE(tapo.devices()[0].status, QStringLiteral("Aktuell"));
        QCOMPARE(tapo.message(), QStringLiteral("1 von 1 Messgeräten aktualisiert."));

        tapo.setAutomatic(false);
        wait(loop.tick(3));
        // Still the three calls of the second tick; another read would have added to them.
        QCOMPARE(fake.methods().size(), 3);
    }
};

ENLUMO_TEST(BackgroundTapoTest)
#include "tst_BackgroundTapo.moc"
