#include "app/BackgroundCollection.h"
#include "app/EnergyStore.h"
#include "feeds/LocalData.h"
#include "platform/Settings.h"
#include "sources/matter/MatterStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

// The launch starts the Matter store's automatic start once, without waiting
// for it: here its certificate download ends at a closed local port, so the
// controller stays stopped with the download's status.
class BackgroundMatterTest : public QObject
{
    Q_OBJECT

private slots:
    void launchStartsTheMatterControllerOnce()
    {
        TestSupport::useFreshHome();
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
        // Never the real ledger: a closed port of this machine.
        Settings::open()->setValue(QStringLiteral("matter.ledger"), QStringLiteral("https://127.0.0.1:9"));
        QTemporaryDir folder;
        FeedNetwork network;
        network.setTimeout(std::chrono::milliseconds(500));
        LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};
        EnergyStore store{data};
        store.setBackupMaker([]() -> QCoro::Task<QString> { co_return QString(); });
        MatterStore& matter = store.matter();
        QCOMPARE(matter.status(), QStringLiteral("Controller noch nicht gestartet"));
        TestSupport::wait(store.background().startUp());
        QTRY_COMPARE_WITH_TIMEOUT(matter.status(), QStringLiteral("Zertifikate nicht aktualisiert"), 30000);
        QVERIFY(matter.error());
        QVERIFY(!matter.running() && !matter.downloading());
    }
};

ENLUMO_TEST(BackgroundMatterTest)
#include "tst_BackgroundMatter.moc"
