#include "WindowFixture.h"
#include "app/BackgroundCollection.h"
#include "app/Page.h"
#include "app/views/ContentView.h"
#include "platform/ObservedSettings.h"
#include "platform/Settings.h"
#include "sources/dirigera/DirigeraStore.h"
#include "sources/dirigera/views/DirigeraView.h"
#include "support/FakeHub.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

using TestSupport::wait;

// The hub's page in the main window and the collection loop's reads of the
// hub, against a fake hub in the test's own network namespace with the token
// in a Secret Service of the test's own.
class DirigeraPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(TestSupport::Netns::active(), "runs only inside tests/support/in-netns"); }
    void init()
    {
        TestSupport::useFreshHome();
        // Only the hub's read goes out in these ticks.
        Settings::open()->setValue(QStringLiteral("live.automatic"), false);
    }

    void theWindowBuildsThePageForItsEntry()
    {
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        view.setPage(*Page::fromRawValue(QStringLiteral("IKEA DIRIGERA")));
        QVERIFY(qobject_cast<DirigeraView*>(view.currentPage()));
        QVERIFY(!view.currentPage()->findChild<QWidget*>(QStringLiteral("placeholderNote")));
    }

    // "hub.automatic" is read anew in every tick; the page's button reads
    // whatever the switch says.
    void theLoopReadsTheHubOnlyWhileTheSwitchIsOn()
    {
        FakeHub hub;
        StoreFixture f;
        DirigeraStore& dirigera = f.store.dirigera();
        dirigera.setHost(hub.host());
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.") + hub.host(), hub.fingerprint());
        wait(dirigera.disk().saveToken(hub.token(), hub.host()));
        BackgroundCollection& loop = f.store.background();

        wait(loop.tick(1));
        QVERIFY(hub.requests().isEmpty());

        ContentView view(f.store);
        view.show();
        view.setPage(Page::dirigera);
        auto* automatic = view.currentPage()->findChild<QCheckBox*>(QStringLiteral("dirigeraAutomatic"));
        QVERIFY(automatic && !automatic->isChecked());
        automatic->click();
        QVERIFY(DirigeraStore::automatic());
        wait(loop.tick(2));
        QCOMPARE(hub.requests(QByteArrayLiteral("/v1/devices")).size(), 1);
        QCOMPARE(dirigera.message(),
                 QStringLiteral("Hub erreichbar; noch keine unterstützten Messgeräte vorhanden."));

        automatic->click();
        wait(loop.tick(3));
        QCOMPARE(hub.requests(QByteArrayLiteral("/v1/devices")).size(), 1);
        auto* read = view.currentPage()->findChild<QPushButton*>(QStringLiteral("dirigeraRefresh"));
        QVERIFY(read && read->isEnabled());
        read->click();
        QTRY_VERIFY(!dirigera.busy());
        QCOMPARE(hub.requests(QByteArrayLiteral("/v1/devices")).size(), 2);
    }
};

ENLUMO_TEST(DirigeraPageTest)
#include "tst_DirigeraPage.moc"
