/*
 * Drives the Thread page through its widgets: buttons and labels are found by object name,
 * clicked, and read for the texts a user would see. One class checks the page before a search and
 * then a scan of services announced over mDNS; the other points D-Bus at a missing socket and
 * expects an error text. Scan results arrive through the event loop, so the tests wait for them
 * with qWaitFor. The services are declared ahead of the page so that they are destroyed after it.
 */
#include "feeds/ConnectionPreferences.h"
#include "services/PowerServices.h"
#include "services/views/ThreadPage.h"
#include "support/AvahiPublisher.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QString threadStatus(const QWidget& page)
{
    return page.findChild<QLabel*>(QStringLiteral("threadStatusLabel"))->text();
}

QStringList routerRows(const QWidget& page)
{
    QStringList names;
    for (const QLabel* name : page.findChildren<QLabel*>(QStringLiteral("routerName"))) {
        // isVisibleTo() tells whether a label would show once the page does, so a label hidden by
        // itself or by a parent inside the page is left out even though findChildren() still
        // returns it.
        if (name->isVisibleTo(&page))
            names << name->text();
    }
    return names;
}

void clickScan(QWidget& page)
{
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("scanButton")), Qt::LeftButton);
}

std::unique_ptr<PowerServices> makeServices()
{
    return std::make_unique<PowerServices>(std::make_unique<PowerHTTPServer>(), TestSupport::sandboxRoot());
}

} // namespace

// Beside a real avahi-daemon of its own (tests/support/with-avahi).
class ThreadPageTest : public QObject
{
    Q_OBJECT

private slots:
    void beforeAScanShowsTheNotedAppleTVAndTheSteps()
    {
        auto services = makeServices();
        int matterOpened = 0;
        ThreadPage page(*services, QString(), [&] { ++matterOpened; });
        page.show();
        QCOMPARE(threadStatus(page), QStringLiteral("Thread-Router noch nicht gesucht"));
        QVERIFY(routerRows(page).isEmpty());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("matterStatusLabel"))->text(),
                 QStringLiteral("Matter-Controller: "));
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("openMatterButton")), Qt::LeftButton);
        QCOMPARE(matterOpened, 1);

        const ConnectionSettings before = ConnectionPreferences::current();
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("appleTVName"))->text(), before.appleTVName);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("appleTVAddress"))->text(), before.appleTVAddress);
        // Edited elsewhere; shown the next time the page is.
        ConnectionSettings edited = before;
        edited.appleTVName = QStringLiteral("Arbeitszimmer");
        ConnectionPreferences::install(edited);
        // show() does nothing on a page that is already visible, so it has to be hidden first for
        // the new name to be picked up.
        page.hide();
        page.show();
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("appleTVName"))->text(),
                 QStringLiteral("Arbeitszimmer"));
        ConnectionPreferences::install(before);
    }

    void listsTheRoutersOfARealScan()
    {
        auto services = makeServices();
        ThreadPage page(*services, QStringLiteral("bereit"), {});
        page.resize(760, 1000);
        page.show();
        // Router B is announced before Router A, so the A, B order expected below is not the order
        // of announcing.
        auto second =
            std::make_unique<AvahiPublisher>(QStringList{"-s", "Router B", "_meshcop._udp", "49154"});
        auto first =
            std::make_unique<AvahiPublisher>(QStringList{"-s", "Router A", "_meshcop._udp", "49155"});
        QVERIFY(second->established() && first->established());

        clickScan(page);
        // No event loop runs between the click and this line, so the click handler itself has to
        // set the text.
        QCOMPARE(threadStatus(page), QStringLiteral("Suche Thread Border Router …"));
        QVERIFY(QTest::qWaitFor([&] { return routerRows(page).size() == 2; }, 10000));
        QCOMPARE(routerRows(page), (QStringList{"Router A", "Router B"}));
        QCOMPARE(threadStatus(page),
                 QStringLiteral("2 Thread-Router annonciert (Erreichbarkeit von Geräten separat prüfen)"));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(page.grab().save(folder + QStringLiteral("/thread.png")));

        // A second search starts over; the rows follow announcements going away.
        clickScan(page);
        // The old rows have to be gone as soon as the click returns; otherwise the wait below
        // could be met by the rows of the first search.
        QVERIFY(routerRows(page).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return routerRows(page).size() == 2; }, 10000));
        // Destroying a publisher withdraws its announcement, and the page has to drop that row
        // without another click.
        first.reset();
        QVERIFY(QTest::qWaitFor([&] { return routerRows(page) == QStringList{"Router B"}; }, 10000));
        second.reset();
        QVERIFY(QTest::qWaitFor([&] { return routerRows(page).isEmpty(); }, 10000));
        QCOMPARE(threadStatus(page), QStringLiteral("Noch kein Thread-Router gefunden"));
    }
};

ENLUMO_TEST(ThreadPageTest)

// Without an mDNS daemon on the bus the search says so instead of staying silent.
class ThreadPageWithoutDaemonTest : public QObject
{
    Q_OBJECT

private slots:
    void showsWhyNothingCanBeFound()
    {
        // Set before the services and the page exist, because a bus connection that is already
        // open would not look at the variable again.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/enlumo-test-bus");
        auto services = makeServices();
        ThreadPage page(*services, QString(), {});
        page.show();
        clickScan(page);
        QVERIFY(QTest::qWaitFor(
            [&] { return threadStatus(page).startsWith(QStringLiteral("Netzwerksuche nicht möglich: ")); },
            5000));
        QVERIFY(routerRows(page).isEmpty());
    }
};

ENLUMO_TEST(ThreadPageWithoutDaemonTest)
#include "tst_ThreadPage.moc"
