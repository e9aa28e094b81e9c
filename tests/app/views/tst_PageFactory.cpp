/*
 * Builds single pages through PageFactory from a real store, without a main window, and checks the
 * widget class, the sections inside and how a page follows later changes of the store. The build()
 * helper supplies a context whose callbacks do nothing, so navigation is watched on the store's
 * signals instead. Store and overview state are declared before the page, so the page is destroyed
 * first. Tests that need devices write the archive file into the fresh home, create the store and
 * then run its load, which lets them see the page before and after the data arrives.
 */
#include "WindowFixture.h"
#include "app/Page.h"
#include "app/views/PageFactory.h"
#include "dashboard/views/InsightsDashboard.h"
#include "dashboard/views/SupplyCostCard.h"
#include "economics/views/PVEconomicsView.h"
#include "feeds/views/LivePage.h"
#include "forecast/views/FusionForecastView.h"
#include "forecast/views/PVMonitorView.h"
#include "insights/views/BalanceCostView.h"
#include "meter/BillingStore.h"
#include "overview/OverviewState.h"
#include "planning/views/HealthView.h"
#include "planning/views/PlanningView.h"
#include "planning/views/ReconciliationView.h"
#include "platform/AtomicFile.h"
#include "recovery/views/BackupCheckView.h"
#include "recovery/views/RecoveryView.h"
#include "sources/matter/MatterStore.h"
#include "sources/matter/views/MatterView.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoStore.h"
#include "sources/tapo/views/TapoView.h"
#include "sources/tuya/TuyaArchive.h"
#include "sources/tuya/TuyaStore.h"
#include "sources/tuya/views/TuyaView.h"
#include "supply/SupplyFixtures.h"
#include "supply/SupplyStore.h"
#include "supply/views/SupplyView.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// Only id and name vary; the other values are fixed, so the tests can tell meters apart without
// depending on the clock.
TapoMeter meter(const QString& id, const QString& name)
{
    TapoMeter value;
    value.id = id;
    value.host = QStringLiteral("192.168.1.20");
    value.name = name;
    value.model = QStringLiteral("P110");
    value.watts = 48.2;
    value.todayKWh = 0.75;
    value.received = QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
    value.status = QStringLiteral("Aktuell");
    return value;
}

} // namespace

// The pages of the Tapo source as the window builds them from the root store.
class PageFactoryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> build(Page page, StoreFixture& f, OverviewState& overview)
    {
        // Store and overview state belong to the caller and must outlive the returned page. The
        // page gets no parent, so the unique_ptr is its only owner; with a parent, Qt could delete
        // it a second time.
        const PageContext context{f.store, overview, [](Page) {}, [] {}, f.dataDirectory()};
        return std::unique_ptr<QWidget>(PageFactory::build(page, context, nullptr));
    }

private slots:
    // Runs before each test and row, so that device files and switches stored by one test are not
    // found by the next.
    void init() { TestSupport::useFreshHome(); }

    void buildsMeinDashboardAsTheDefaultPage()
    {
        StoreFixture f;
        OverviewState overview;
        const auto page = build(Page::dashboard, f, overview);
        auto* dashboard = qobject_cast<InsightsDashboard*>(page.get());
        QVERIFY(dashboard);
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("placeholderPage")));

        // The "Kosten" card is the compact supply cost card of the current period.
        const QList<SupplyCostCard*> cards = page->findChildren<SupplyCostCard*>();
        // Whether there is a card depends on the store having a billing start. Without one there
        // must be none at all; with one, exactly one card in its compact form.
        if (f.store.billing().starts().isEmpty()) {
            QVERIFY(cards.isEmpty());
        } else {
            QCOMPARE(cards.size(), 1);
            QVERIFY(!cards.first()->detailed());
            // The card must show the same period as the dashboard around it, compared by id.
            QCOMPARE(cards.first()->period().id(), dashboard->period()->id());
        }

        // Today's reading: the flag first, then the request for the meter page.
        QList<std::pair<bool, std::optional<QString>>> seen;
        // Reads the flag at the moment the request is announced. If the button set the flag only
        // after the request, the recorded pair would hold false, although the flag would look
        // right afterwards.
        connect(&f.store, &EnergyStore::navigationRequestChanged, this,
                [&](const std::optional<QString>& request) {
                    seen.append({f.store.quickMeterEntry(), request});
                });
        page->findChild<QPushButton*>(QStringLiteral("dashboardMeterEntry"))->click();
        // No window is connected here to answer and clear the request, so the click gives exactly
        // one change, and the flag stays set.
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.first().first);
        QCOMPARE(seen.first().second, std::optional<QString>(QStringLiteral("Zählerstände")));
    }

    void buildsTheTapoPage()
    {
        StoreFixture f;
        OverviewState overview;
        const auto page = build(Page::tapo, f, overview);
        // qobject_cast gives null both for a page of another class and for no page at all, so this
        // one check covers both.
        QVERIFY(qobject_cast<TapoView*>(page.get()));
    }

    void buildsThePVEconomicsPage()
    {
        StoreFixture f;
        OverviewState overview;
        // The raw value is the text by which pages are requested and looked up, so its spelling is
        // part of what is tested.
        QCOMPARE(Page(Page::economics).rawValue(), QStringLiteral("PV-Wirtschaftlichkeit"));
        const auto page = build(Page::economics, f, overview);
        QVERIFY(qobject_cast<PVEconomicsView*>(page.get()));
    }

    void buildsTheSupplyPageAsTarifeUndZahlungen()
    {
        StoreFixture f;
        OverviewState overview;
        QCOMPARE(Page(Page::tariffs).rawValue(), QStringLiteral("Tarife & Zahlungen"));
        // The planning page of that name carries the supply page as its section.
        const auto page = build(Page::tariffs, f, overview);
        QVERIFY(qobject_cast<PlanningView*>(page.get()));
        // Exactly one section; this also means that the lookup below cannot return null.
        QCOMPARE(page->findChildren<SupplyView*>().size(), 1);
        // Embedded in the planning page's one scroll area, with none of its own.
        const SupplyView* section = page->findChild<SupplyView*>();
        QVERIFY(
            page->findChild<QScrollArea*>(QStringLiteral("planningScroll"))->widget()->isAncestorOf(section));
        // inherits() asks by class name whether the section itself is a scroll area; the next line
        // looks for one among its descendants. Either would give the page a second scrolling
        // region inside the first.
        QVERIFY(!section->inherits("QAbstractScrollArea"));
        QVERIFY(section->findChildren<QScrollArea*>().isEmpty());
    }

    void pvPlanningValuesAtTheSupplyPricesAsTheyArrive()
    {
        // Built before the supply store has its contracts, as at start-up.
        StoreFixture f;
        OverviewState overview;
        const auto page = build(Page::forecast, f, overview);
        // The pointer is kept over the change of prices, so the page has to update this label in
        // place and not replace it.
        const QLabel* valuation = page->findChild<QLabel*>(QStringLiteral("valuation"));
        QVERIFY(valuation->text().startsWith(QStringLiteral("Bewertung zum Grenzpreis: offen €.")));
        // Works on a copy of the configuration and replaces only the contracts, so the other
        // settings go back unchanged.
        SupplyConfig config = f.store.supply().config();
        // The contract runs from 2020 to 2100, so it covers the current day whenever the test
        // runs.
        config.contracts = {
            SupplyFixtures::contract(QStringLiteral("2020-01-01"), QStringLiteral("2100-01-01"))};
        // The label is read straight afterwards without running the event loop, so the page must
        // follow the change within this call.
        f.store.supply().setConfig(config);
        // One kWh shifted, at the contract's 0.30 €.
        QVERIFY(valuation->text().startsWith(QStringLiteral("Bewertung zum Grenzpreis: 0,30 €.")));
    }

    // Pages travel through the table as int and are cast back to Page::Value in the test.
    // "section" is the object name of the widget expected inside the page.
    void buildsThePlanningSectionsOfTheirKeys_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("section");
        QTest::newRow("seasonal") << int(Page::seasonal) << "seasonalView";
        QTest::newRow("activities") << int(Page::activities) << "activityView";
        QTest::newRow("surplus") << int(Page::surplus) << "surplusRulesView";
    }
    void buildsThePlanningSectionsOfTheirKeys()
    {
        QFETCH(int, page);
        QFETCH(QString, section);
        StoreFixture f;
        OverviewState overview;
        const auto built = build(Page::Value(page), f, overview);
        QVERIFY(built->findChild<QWidget*>(section));
        // A page could carry the section and still show the placeholder, so its absence is checked
        // separately.
        QVERIFY(!built->findChild<QWidget*>(QStringLiteral("planningPlaceholder")));
    }

    // Each visit builds the section anew, so no reading stays chosen.
    void buildsTheDiagnosisAndTheBalanceComparison()
    {
        StoreFixture f;
        OverviewState overview;
        const auto health = build(Page::health, f, overview);
        QCOMPARE(health->findChildren<HealthView*>().size(), 1);
        const auto balance = build(Page::reconciliation, f, overview);
        const auto* section = balance->findChild<ReconciliationView*>();
        // The null check comes first and stops the rest of the condition, so a missing section
        // fails the test and does not crash it.
        QVERIFY(section && section->from().isEmpty() && section->to().isEmpty());
        QVERIFY(!balance->findChild<QWidget*>(QStringLiteral("planningPlaceholder")));
    }

    void buildsTheBackupPages()
    {
        StoreFixture f;
        OverviewState overview;
        const auto recovery = build(Page::recovery, f, overview);
        QVERIFY(qobject_cast<RecoveryView*>(recovery.get()));
        const auto check = build(Page::backupCheck, f, overview);
        QVERIFY(qobject_cast<BackupCheckView*>(check.get()));
    }

    // The period is put together by hand, so the card can be tested without a billing start in the
    // store. Form and period must come back from the card exactly as they were passed in.
    void handsOutTheSupplyCostCardInBothForms()
    {
        StoreFixture f;
        const BillingPeriodSummary period{
            {"2026-07-01", 5000, {}, false}, std::nullopt, {"2026-08-01", 5100, {}, false}, false};
        for (bool detailed : {true, false}) {
            // Passed with no parent, so the unique_ptr deletes each card at the end of its round.
            const std::unique_ptr<QWidget> card(
                PageFactory::supplyCostCard(f.store, period, detailed, nullptr));
            auto* shown = qobject_cast<SupplyCostCard*>(card.get());
            QVERIFY(shown);
            QCOMPARE(shown->detailed(), detailed);
            QCOMPARE(shown->period(), period);
        }
    }

    void buildsTheForecastPages()
    {
        StoreFixture f;
        OverviewState overview;
        QCOMPARE(Page(Page::fusion).rawValue(), QStringLiteral("Fusion Forecast"));
        const auto fusion = build(Page::fusion, f, overview);
        QVERIFY(qobject_cast<FusionForecastView*>(fusion.get()));
        QCOMPARE(Page(Page::pvMonitor).rawValue(), QStringLiteral("PV-Überwachung"));
        const auto monitor = build(Page::pvMonitor, f, overview);
        QVERIFY(qobject_cast<PVMonitorView*>(monitor.get()));
        // The right class alone is not enough; a page still carrying the placeholder's note fails
        // too.
        QVERIFY(!monitor->findChild<QWidget*>(QStringLiteral("placeholderNote")));
    }

    void buildsTheBalancePageWithTheDetailedCard()
    {
        StoreFixture f;
        OverviewState overview;
        QCOMPARE(Page(Page::balanceCost).rawValue(), QStringLiteral("Hausbilanz & Kosten"));
        const auto page = build(Page::balanceCost, f, overview);
        QVERIFY(qobject_cast<BalanceCostView*>(page.get()));
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("placeholderNote")));
        // The shipped billing start gives a period, and with it the detailed card.
        page->show();
        // isVisibleTo() asks whether the note would be seen with the page shown, whatever the
        // state of the page's own window. If the note is up there is no period, and the card is
        // not looked for.
        if (!page->findChild<QWidget*>("balanceEmpty")->isVisibleTo(page.get())) {
            auto* card = page->findChild<SupplyCostCard*>();
            QVERIFY(card && card->detailed());
        }
    }

    void buildsTheTuyaPage()
    {
        StoreFixture f;
        OverviewState overview;
        const auto page = build(Page::tuya, f, overview);
        QVERIFY(qobject_cast<TuyaView*>(page.get()));
    }

    void livePageShowsTheTuyaSectionOnlyWithSockets()
    {
        // One socket is enough to make the section appear, and the check for exactly one card
        // below rests on it.
        const TuyaMeter socket{QStringLiteral("bf1"),
                               QStringLiteral("Atelier"),
                               48.2,
                               230.0,
                               0.2,
                               QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC),
                               true,
                               TuyaMeter::cloudStatus};
        // Written into the local data directory before the store is created; the page learns of
        // the socket only when load() is run further down.
        AtomicFile::write(LocalData::directory() + QStringLiteral("/Tuya/devices.json"),
                          TuyaArchive::encode({socket}));
        StoreFixture f;
        OverviewState overview;
        const auto page = build(Page::live, f, overview);
        auto* live = qobject_cast<LivePage*>(page.get());
        QVERIFY(live);
        live->resize(1000, 1600);
        live->show();
        QWidget* section = live->findChild<QWidget*>(QStringLiteral("liveSection.tuya"));
        // The section exists from the start and is merely hidden. Checking this before the load
        // shows that it is the data that brings it up.
        QVERIFY(section && !section->isVisibleTo(live));
        TestSupport::wait(f.store.tuya().load());
        QVERIFY(section->isVisibleTo(live));
        QCOMPARE(section->findChild<QLabel*>(QStringLiteral("liveSectionTitle"))->text(),
                 QStringLiteral("Tuya · gemessener Verbrauch"));
        // Counts the cards by object name: one for the one socket in the file.
        QCOMPARE(section->findChildren<QFrame*>(QStringLiteral("tuyaCard")).size(), 1);
        // Above the Tapo section.
        QWidget* tapo = live->findChild<QWidget*>(QStringLiteral("liveSection.tapo"));
        // Position in the layout decides what is drawn higher, so the smaller index is the upper
        // section.
        QVERIFY(tapo && live->deviceSections()->indexOf(section) < live->deviceSections()->indexOf(tapo));
    }

    void buildsTheMatterPageAndHandsItsStatusToTheThreadPage()
    {
        StoreFixture f;
        OverviewState overview;
        const auto matter = build(Page::matter, f, overview);
        QVERIFY(qobject_cast<MatterView*>(matter.get()));
        const auto thread = build(Page::thread, f, overview);
        // The expected text is put together from the store's own status, so the test does not
        // depend on what the controller reports on this machine.
        QCOMPARE(thread->findChild<QLabel*>(QStringLiteral("matterStatusLabel"))->text(),
                 QStringLiteral("Matter-Controller: ") + f.store.matter().status());
        // Without endpoints the live page keeps the Matter section hidden.
        const auto live = build(Page::live, f, overview);
        QWidget* section = live->findChild<QWidget*>(QStringLiteral("matterLiveSection"));
        // Hidden, not absent: the section must be there so that it can appear once there are
        // endpoints.
        QVERIFY(section && !section->isVisibleTo(live.get()));
    }

    // The rows are named after the pages, so a failure names the page. newRow() copies the name,
    // which is why the temporary string behind qPrintable may end with the statement.
    void buildsTheNinePlanningPagesWithTheirHeadings_data()
    {
        QTest::addColumn<int>("page");
        for (Page page : {Page::planning, Page::health, Page::reconciliation, Page::tariffs, Page::seasonal,
                          Page::forecast, Page::activities, Page::monthly, Page::surplus})
            QTest::newRow(qPrintable(page.rawValue())) << int(Page::Value(page));
    }
    // The nine keys share one page class, so the heading is what tells them apart here.
    void buildsTheNinePlanningPagesWithTheirHeadings()
    {
        QFETCH(int, page);
        const Page shown = Page::Value(page);
        StoreFixture f;
        OverviewState overview;
        const auto built = build(shown, f, overview);
        QVERIFY(qobject_cast<PlanningView*>(built.get()));
        // The heading is the sidebar title; each visit is a new page.
        QCOMPARE(built->findChild<QLabel*>(QStringLiteral("planningHeading"))->text(), shown.rawValue());
        // The first page is still alive at this point, so a new page cannot have been given its
        // address by chance, and different pointers really mean two objects.
        const auto again = build(shown, f, overview);
        QVERIFY(again.get() != built.get());
    }

    void theLivePageFollowsTheOperationToggle()
    {
        StoreFixture f;
        OverviewState overview;
        // Both pages are alive together on one store. Each has a switch of the same object name,
        // so each is looked up within its own page.
        const auto settings = build(Page::planning, f, overview);
        const auto live = build(Page::live, f, overview);
        auto* automatic = settings->findChild<QCheckBox*>(QStringLiteral("liveAutomatic"));
        auto* liveSwitch = live->findChild<QCheckBox*>(QStringLiteral("liveAutomatic"));
        // With a fresh home both switches start out on. The clicks then go one way and back:
        // settings turns the live page's switch off, and the live page turns the settings' switch
        // on again.
        QVERIFY(automatic->isChecked() && liveSwitch->isChecked());
        automatic->click();
        QVERIFY(!liveSwitch->isChecked());
        liveSwitch->click();
        QVERIFY(automatic->isChecked());
    }

    void livePageShowsThePlaceholderOrTheTapoSection()
    {
        // Two meters with different ids, so two cards are expected below; the file has to be there
        // before load() reads it.
        AtomicFile::write(LocalData::directory() + QStringLiteral("/Tapo/devices.json"),
                          TapoArchive::encode({meter("a", "Waschmaschine"), meter("b", "Trockner")}));
        StoreFixture f;
        OverviewState overview;
        const auto page = build(Page::live, f, overview);
        auto* live = qobject_cast<LivePage*>(page.get());
        QVERIFY(live);
        live->resize(1000, 1600);
        live->show();
        QVERIFY(live->findChild<QFrame*>(QStringLiteral("livePlaceholder.tapo")));
        QWidget* section = live->findChild<QWidget*>(QStringLiteral("liveSection.tapo"));
        // Before the load the placeholder stands in for the section, which already exists but is
        // hidden.
        QVERIFY(section && !section->isVisibleTo(live));

        // The store's load brings the meters: the placeholder goes, the section comes.
        TestSupport::wait(f.store.tapo().load());
        // findChild also finds hidden widgets, so the placeholder must be gone from the page and
        // not just invisible.
        QVERIFY(!live->findChild<QFrame*>(QStringLiteral("livePlaceholder.tapo")));
        QVERIFY(section->isVisibleTo(live));
        QCOMPARE(section->findChild<QLabel*>(QStringLiteral("liveSectionTitle"))->text(),
                 QStringLiteral("Tapo · gemessener Verbrauch"));
        QCOMPARE(section->findChildren<QFrame*>(QStringLiteral("tapoCard")).size(), 2);
        // Lets pending layout and paint events run, so the picture shows the cards in their final
        // places.
        QTest::qWait(20);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // Only saving is checked; how the section looks is left to whoever opens the picture.
        QVERIFY(section->grab().save(folder + QStringLiteral("/live-tapo.png")));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp.
ENLUMO_TEST(PageFactoryTest)
#include "tst_PageFactory.moc"
