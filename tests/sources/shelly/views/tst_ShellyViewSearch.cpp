/*
 * Follows the page's network search from the click to a found device, then leaves the page while
 * the search is still running. A host address and a Shelly service pointing to it are published
 * first and play the meter. The store is loaded but stays empty, because choosing a result fills
 * in the address and connects nothing.
 */
#include "sources/shelly/ShellyDiscovery.h"
#include "sources/shelly/ShellyStore.h"
#include "sources/shelly/views/ShellyView.h"
#include "support/AvahiPublisher.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The search on the page, beside a real avahi-daemon (tests/support/with-avahi).
class ShellyViewSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps Qt Test from running the test functions, so no search
        // starts outside the prepared setting.
        if (qEnvironmentVariable("ENLUMO_WITH_AVAHI") != QLatin1String("1"))
            QFAIL("runs only through tests/support/with-avahi");
    }

    void aFoundAddressFillsOnlyTheAddressField()
    {
        // The host is published first because the service below refers to it by name.
        AvahiPublisher host({"-a", "-R", "plus.local", "10.77.0.3"});
        QVERIFY(host.established());
        // A name with an "&", which the result's button shows as it is.
        AvahiPublisher meter({"-s", "-H", "plus.local", "Keller & Werkstatt", "_shelly._tcp", "80"});
        QVERIFY(meter.established());

        ShellyStore store(TestSupport::useFreshHome() + QStringLiteral("/Enlumo"));
        TestSupport::wait(store.load());
        auto page = std::make_unique<ShellyView>(store);
        auto* name = page->findChild<QLineEdit*>("shellyName");
        // Differs from the name of the service, so the check after the click would notice if the
        // result overwrote it.
        name->setText(QStringLiteral("Werkstatt"));
        auto* search = page->findChild<QPushButton*>("shellySearchButton");
        search->click();
        QVERIFY(!search->isEnabled());
        QCOMPARE(page->findChild<QLabel*>("shellySearchMessage")->text(),
                 QStringLiteral("Suche Shelly-Geräte im Heimnetz …"));

        QPushButton* found = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (found = page->findChild<QPushButton*>("shellyFoundDevice")) != nullptr; }, 7000));
        // The result is on the page before the search has ended, so the click below falls into a
        // running search.
        QVERIFY(page->discovery().searching());
        QCOMPARE(drawnText(found->text(), true), QStringLiteral("Keller & Werkstatt · 10.77.0.3"));
        QCOMPARE(found->accessibleName(), QStringLiteral("Keller & Werkstatt · 10.77.0.3"));
        found->click();
        QCOMPARE(page->findChild<QLineEdit*>("shellyHost")->text(), QStringLiteral("10.77.0.3"));
        QCOMPARE(name->text(), QStringLiteral("Werkstatt"));
        QVERIFY(store.devices().isEmpty());

        // Leaving during the search ends it; the page comes back as new.
        page.reset();
        // The reset above comes first because a direct assignment would build the new page while
        // the old one still existed. The earlier widget pointers ended with the old page, so the
        // fields are looked up again.
        page = std::make_unique<ShellyView>(store);
        QVERIFY(!page->discovery().searching());
        QVERIFY(!page->findChild<QPushButton*>("shellyFoundDevice"));
        QCOMPARE(page->findChild<QLineEdit*>("shellyHost")->text(), ShellyView::defaultTestAddress);
        QVERIFY(page->findChild<QLineEdit*>("shellyName")->text().isEmpty());
        QCOMPARE(page->findChild<QLineEdit*>("shellyUsername")->text(), QStringLiteral("admin"));
        QVERIFY(page->findChild<QLineEdit*>("shellyPassword")->text().isEmpty());
        QCOMPARE(page->hours(), 24);
        QVERIFY(page->findChild<QLabel*>("shellySearchMessage")->text().isEmpty());
    }
};

ENLUMO_TEST(ShellyViewSearchTest)
#include "tst_ShellyViewSearch.moc"
