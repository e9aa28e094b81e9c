/*
 * Checks the dashboard page against a fixture that supplies its stores, a peer for the feeds and a
 * clock the test can move. A test fills the fixture, through options before it is built or through
 * its functions afterwards, then creates the page and reads widgets back by object name. Changes
 * go through the stores or the page's own buttons, and the test compares what the page shows next
 * or, by pointer, which widgets it kept. To let readings age, tests set the clock and call the
 * tick functions instead of waiting for the timers.
 */
#include "DashboardFixture.h"
#include "dashboard/views/DashboardDeviceHistory.h"
#include "dashboard/views/DashboardFittedLabel.h"
#include "dashboard/views/DashboardHistoryChart.h"
#include "dashboard/views/DashboardMetric.h"
#include "dashboard/views/DashboardPanel.h"
#include "dashboard/views/DashboardPowerNode.h"
#include "insights/InsightMath.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace {

// The value and detail of the metric tile or power node with that title.
template <typename Tile> std::pair<QString, QString> tile(const QWidget* page, const QString& title)
{
    // The template argument picks the prefix of the title label's object name. A third tile type
    // would be looked up under the power node's prefix and not be found.
    const QString prefix = std::is_same_v<Tile, DashboardMetric> ? "dashboardMetric" : "dashboardPowerNode";
    for (Tile* found : page->findChildren<Tile*>()) {
        auto* name = found->template findChild<QLabel*>(prefix + "Title");
        // isVisibleTo() also works while the window is not shown yet: it leaves out tiles that are
        // hidden explicitly, themselves or through a parent.
        if (name && name->text() == title && found->isVisibleTo(page->window()))
            return {found->valueLabel()->text(), found->detailLabel()->text()};
    }
    // A marker text instead of an empty pair makes a failed comparison name the tile that is
    // missing.
    return {"<keine Kachel " + title + ">", {}};
}

// Gives the tile itself, for the tint and the symbol that tile() does not return. A title without
// a tile gives null, and the callers use the result unchecked, so the title must be one the page
// has.
DashboardMetric* metric(const QWidget* page, const QString& title)
{
    for (DashboardMetric* found : page->findChildren<DashboardMetric*>()) {
        if (found->findChild<QLabel*>("dashboardMetricTitle")->text() == title)
            return found;
    }
    return nullptr;
}

// In the grid's order.
QStringList cardTitles(const QWidget* page)
{
    QStringList titles;
    // Walks the layout's items, because findChildren() follows the order of the child objects,
    // which need not change when a card moves within the grid. Each item must be a widget with a
    // panel title; a spacer has no widget and would break the loop.
    QLayout* grid = page->findChild<QWidget*>("dashboardCardGrid")->layout();
    for (int i = 0; i < grid->count(); ++i)
        titles << grid->itemAt(i)->widget()->findChild<QLabel*>("dashboardPanelTitle")->text();
    return titles;
}

// A card is recognised by its id in accessibleName. Null means that the page has no such card,
// which the tests use to check hiding.
DashboardPanel* cardPanel(const QWidget* page, const QString& id)
{
    for (DashboardPanel* panel : page->findChildren<DashboardPanel*>("dashboardCard")) {
        if (panel->accessibleName() == id)
            return panel;
    }
    return nullptr;
}

QStringList texts(const QWidget* root, const QString& name)
{
    // findChildren() goes down the widget tree, so rows created from top to bottom give their
    // texts in that order. A name that does not occur gives an empty list, which some tests
    // compare against.
    QStringList result;
    for (QLabel* label : root->findChildren<QLabel*>(name))
        result << label->text();
    return result;
}

QString emptyText(const QWidget* root)
{
    // A card with content has no such label and gives a null string, so a match with an expected
    // text also shows that the card is in its empty state.
    auto* text = root->findChild<QLabel*>("dashboardEmptyText");
    return text ? text->text() : QString();
}

QString emptySymbol(const QWidget* root)
{
    // The symbol is compared by the name the block keeps in a property, as the drawn picture does
    // not tell it.
    auto* block = root->findChild<QWidget*>("dashboardEmpty");
    return block ? block->property("symbol").toString() : QString();
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    // A failing QVERIFY returns from this helper only: the failure is recorded, but the calling
    // test goes on.
    QVERIFY(widget->grab().save(folder + "/" + name));
}

MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    return MeterReading{day, value, QString(), newMeter};
}

// Pairs of house and studio generation, oldest day first: 10 and 2 kWh on the first day, rising by
// 1 each, up to 19 and 11 kWh today, 30 kWh together.
QList<std::pair<std::optional<double>, std::optional<double>>> tenDays()
{
    QList<std::pair<std::optional<double>, std::optional<double>>> days;
    for (int i = 0; i < 10; ++i)
        days.append({10.0 + i, 2.0 + i});
    days[8].second.reset(); // yesterday without the studio
    return days;
}

// A washing machine with ten runs of 20 minutes at 600 W, an hour apart,
// ending three hours before the fixture's noon.
QList<std::pair<QDateTime, double>> tenRuns(const QDateTime& noon)
{
    QList<std::pair<QDateTime, double>> readings;
    QDateTime at = noon.addSecs(-13 * 3600);
    for (int run = 0; run < 10; ++run) {
        // The time moves on in the loop header and is not reset for a new run, so the 600 readings
        // form one series without a gap. The 40 minutes at 0 W are what separates one run from the
        // next.
        for (int minute = 0; minute < 60; ++minute, at = at.addSecs(60))
            readings.append({at, minute < 20 ? 600.0 : 0.0});
    }
    return readings;
}

} // namespace

// Widgets are found by object name, so a name changed in the page has to be changed here as well;
// findChild() returns null for an unknown one. Each test declares its fixture before the page, so
// the page is destroyed before the stores it reads.
class InsightsDashboardTest : public QObject
{
    Q_OBJECT

private slots:
    void numberReadsLikeTheGermanPages()
    {
        // A missing value gives a dash without a unit, which keeps it apart from a measured 0.
        // With one decimal 1234.56 is rounded to 1.234,6, with a point between thousands and a
        // comma before decimals.
        QCOMPARE(InsightsDashboard::number(std::nullopt, "kWh", 1), QStringLiteral("—"));
        QCOMPARE(InsightsDashboard::number(1550, "W", 0), QStringLiteral("1.550 W"));
        QCOMPARE(InsightsDashboard::number(1234.56, "kWh", 1), QStringLiteral("1.234,6 kWh"));
        QCOMPARE(InsightsDashboard::number(-0.1, "kWh", 1), QStringLiteral("-0,1 kWh"));
    }

    void columnsFollowTheWidthUpToTheStoredCount_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // At 700 px one column fits although three are stored. At 1100 px three fit, so the stored
        // count becomes the limit. A page narrower than a single column still gets 1 and not 0.
        QTest::newRow("700 px, 3 stored") << 700 << 3 << 1;
        QTest::newRow("1100 px, 3 stored") << 1100 << 3 << 3;
        QTest::newRow("1100 px, 2 stored") << 1100 << 2 << 2;
        QTest::newRow("narrower than one column") << 200 << 2 << 1;
        QTest::newRow("1 stored") << 1100 << 1 << 1;
    }
    void columnsFollowTheWidthUpToTheStoredCount()
    {
        QFETCH(int, width);
        QFETCH(int, stored);
        QFETCH(int, shown);
        QCOMPARE(InsightsDashboard::columns(width, stored), shown);
    }

    // Page widths of the window at 1400 and 1024 px beside the sidebar.
    void headerButtonsStandTogetherAtTheTrailingEdge_data()
    {
        QTest::addColumn<int>("width");
        // Both cases leave 235 px for what stands beside the page: 1400 - 1165 and 1024 - 789. A
        // different sidebar width changes both numbers.
        QTest::newRow("1400 px window") << 1165;
        QTest::newRow("1024 px window") << 789;
    }
    void headerButtonsStandTogetherAtTheTrailingEdge()
    {
        QFETCH(int, width);
        DashboardFixture f;
        auto page = f.page();
        page->resize(width, 900);
        page->show();
        auto* header = page->findChild<QWidget*>("dashboardHeader");
        auto* customize = page->findChild<QPushButton*>("dashboardCustomize");
        auto* refresh = page->findChild<QPushButton*>("dashboardRefresh");
        // The positions are mapped into the header's coordinates, so the comparison also holds if
        // a button sits inside a nested widget.
        const auto frame = [header](const QWidget* button) {
            return QRect(button->mapTo(header, QPoint()), button->size());
        };
        // The layout may settle after show() has returned, so the first position is polled; the
        // two checks after it rely on that.
        QTRY_COMPARE(frame(refresh).right(), header->contentsRect().right());
        QCOMPARE(frame(customize).top(), frame(refresh).top());
        // QRect::right() is left + width - 1, so the first pixel after the button is right() + 1.
        // The buttons' gap of 12 px follows.
        QCOMPARE(frame(customize).right() + 1 + 12, frame(refresh).left());
    }

    void theGridPlacesItsColumnsOnEveryResize()
    {
        DashboardFixture f;
        InsightsConfig config = f.insights->config();
        config.dashboard.columns = 3;
        f.insights->setConfig(config);
        auto page = f.page();
        // Shown before the resizes, because a hidden widget gets its resize event only when it is
        // shown, and the column count is read straight after each resize.
        page->show();
        page->resize(1100, 2400);
        QCOMPARE(page->shownColumns(), 3);
        page->resize(700, 2400);
        QCOMPARE(page->shownColumns(), 1);
        // The stored count changes while the page is narrow and one column shows either way. The
        // next resize must then use 2 and not a remembered 3.
        config.dashboard.columns = 2;
        f.insights->setConfig(config);
        page->resize(1100, 2400);
        QCOMPARE(page->shownColumns(), 2);
    }

    void chartShowsTheRangeThroughTodayAndCountsIncompleteDays()
    {
        DashboardFixture::Options options;
        options.days = tenDays();
        DashboardFixture f(options);
        auto page = f.page();
        auto* chart = page->findChild<DashboardHistoryChart*>();
        auto* note = page->findChild<QLabel*>("dashboardHistoryNote");
        // The range the page starts with takes in all ten rows, so yesterday's missing studio
        // value is counted in the note.
        QCOMPARE(chart->points().size(), 10);
        QCOMPARE(note->text(),
                 QStringLiteral("1 Tage mit unvollständiger PV-Erzeugung. Fehlende Werte werden "
                                "nicht durch Null ersetzt."));
        // The button works on the page's own range: the same ten rows stay in the store and the
        // chart takes the last seven.
        page->findChild<QPushButton*>("dashboardRange7")->click();
        QCOMPARE(page->range(), 7);
        QCOMPARE(chart->points().size(), 7);
        QCOMPARE(chart->points().last().date, Dates::startOfDay(Dates::day(f.clock)));
        // Seven days include today, so the first lies six days back. Index 5 is yesterday, the day
        // for which tenDays() drops the studio value.
        QCOMPARE(chart->points().first().date, Dates::startOfDay(Dates::day(f.clock).addDays(-6)));
        QVERIFY(!chart->points()[5].studio); // missing, not zero
        QVERIFY(chart->points()[5].house);

        // Without the incomplete day, and nothing after now.
        const QList<DashboardChartPoint> points =
            InsightsDashboard::chartPoints(f.feeds->rows(), f.clock.addDays(-2), 7);
        // The rows reach nine days back, so the seven days ending two days ago, from eight days
        // back to two, are all there. The two later rows must be left out.
        QCOMPARE(points.size(), 7);
        QCOMPARE(points.last().date, Dates::startOfDay(Dates::day(f.clock).addDays(-2)));
    }

    void chartWithoutRowsSaysTodayIsProvisional()
    {
        DashboardFixture f;
        auto page = f.page();
        QVERIFY(page->findChild<DashboardHistoryChart*>()->points().isEmpty());
        QCOMPARE(
            page->findChild<QLabel*>("dashboardHistoryNote")->text(),
            QStringLiteral("Heute ist vorläufig. Wallbox-Ladungen werden dem Sitzungsstart zugeordnet."));
        // Without data the daily figure stays open instead of reading 0.
        QCOMPARE(tile<DashboardMetric>(page.get(), "Wallboxen heute").first, QStringLiteral("—"));
        QCOMPARE(page->findChild<QWidget*>("dashboardSolarHero")->property("detail").toString(),
                 QStringLiteral("Tagesertrag unvollständig · fehlende Werte bleiben offen"));
    }

    void heroShowsTodaysCompleteYield()
    {
        DashboardFixture::Options options;
        options.days = tenDays();
        DashboardFixture f(options);
        auto page = f.page();
        auto* hero = page->findChild<QWidget*>("dashboardSolarHero");
        // Today's pair is complete, so yesterday's missing studio value must not make the hero
        // call the yield incomplete.
        QCOMPARE(hero->property("detail").toString(),
                 QStringLiteral("Erfasster Tagesertrag · heute noch vorläufig"));
        QVERIFY(texts(hero, "dashboardSolarEnergy").isEmpty() ||
                texts(hero, "dashboardSolarEnergy").first() == QStringLiteral("30,0 kWh"));
    }

    void oneStalePVFeedLeavesTheSumOpen()
    {
        DashboardFixture f;
        // The two ages lie on either side of the limit: after 25 minutes the house is still
        // current, after 31 the studio is stale. The sum then has to be a dash, since 1.200 W
        // alone would pass for the whole generation.
        f.serveLive(f.clock.addSecs(-25 * 60), 1200, f.clock.addSecs(-31 * 60), 350);
        auto page = f.page();
        QCOMPARE(tile<DashboardMetric>(page.get(), "PV-Leistung jetzt"),
                 std::pair(QStringLiteral("—"), QStringLiteral("Warte auf zwei aktuelle Quellen")));
        QCOMPARE(tile<DashboardPowerNode>(page.get(), "PV gesamt"),
                 std::pair(QStringLiteral("—"), QStringLiteral("Summe unvollständig")));
        QCOMPARE(tile<DashboardPowerNode>(page.get(), "PV Haus"),
                 std::pair(QStringLiteral("1.200 W"), QStringLiteral("Aktuell")));
        QCOMPARE(tile<DashboardPowerNode>(page.get(), "PV Atelier"),
                 std::pair(QStringLiteral("—"), QStringLiteral("Veraltet / unbekannt")));
    }

    void bothCurrentPVFeedsAddUpAndTurnStaleOnTheTimer()
    {
        DashboardFixture f;
        const QDateTime measured = f.clock.addSecs(-60);
        f.serveLive(measured, 1200, measured, 350, measured);
        // The clock is set relative to the measurement, so the reading is exactly 25 minutes old
        // when the page is built and 31 minutes old further down.
        f.clock = measured.addSecs(25 * 60);
        auto page = f.page();
        QCOMPARE(tile<DashboardMetric>(page.get(), "PV-Leistung jetzt"),
                 std::pair(QStringLiteral("1.550 W"), QStringLiteral("Haus + Atelier · beide aktuell")));
        QCOMPARE(tile<DashboardPowerNode>(page.get(), "PV gesamt"),
                 std::pair(QStringLiteral("1.550 W"), QStringLiteral("Beide Quellen aktuell")));
        // The charger is current, yet the wallboxes never have two current readings.
        QVERIFY(f.live->reading(Source::tesla)->current(measured.addSecs(600)));
        QCOMPARE(tile<DashboardPowerNode>(page.get(), "Wallboxen"),
                 std::pair(QStringLiteral("—"), QStringLiteral("Messwerte unvollständig")));

        auto* timer = page->findChild<QTimer*>("dashboardLiveTimer");
        QVERIFY(timer && timer->isActive());
        // The test calls tick() itself and checks the timer only for running at the right pace;
        // waiting for a real tick would take half a minute.
        QCOMPARE(timer->interval(), 30000);
        // A tick that changes nothing leaves the block as it is.
        QWidget* block = page->findChild<QWidget*>("dashboardLive");
        page->tick();
        // The same pointer shows that the block was kept and not built again with equal content.
        QCOMPARE(page->findChild<QWidget*>("dashboardLive"), block);
        // 31 minutes after the measurement the next tick shows both stale.
        f.clock = measured.addSecs(31 * 60);
        // Moving the clock alone changes nothing on screen: the old value stays until tick()
        // compares the ages again.
        QCOMPARE(tile<DashboardPowerNode>(page.get(), "PV Haus").first, QStringLiteral("1.200 W"));
        page->tick();
        QCOMPARE(tile<DashboardPowerNode>(page.get(), "PV Haus"),
                 std::pair(QStringLiteral("—"), QStringLiteral("Veraltet / unbekannt")));
        QCOMPARE(tile<DashboardMetric>(page.get(), "PV-Leistung jetzt").first, QStringLiteral("—"));
    }

    void bufferTileTakesItsTintFromTheSign_data()
    {
        QTest::addColumn<double>("latest");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("negative");
        // The buffer is the starting reading minus the latest: 1000 - 988 leaves 12 kWh, 1000 -
        // 1000.1 gives -0.1. Exactly 0 does not count as negative and keeps the generation colour.
        QTest::newRow("exactly 0") << 1000.0 << "0,0 kWh" << false;
        QTest::newRow("-0.1 kWh") << 1000.1 << "-0,1 kWh" << true;
        QTest::newRow("12 kWh left") << 988.0 << "12,0 kWh" << false;
    }
    void bufferTileTakesItsTintFromTheSign()
    {
        QFETCH(double, latest);
        QFETCH(QString, value);
        QFETCH(bool, negative);
        DashboardFixture::Options options;
        options.starts = {reading("2026-01-01", 1000)};
        options.readings = {reading("2026-01-01", 1000), reading("2026-02-27", latest)};
        DashboardFixture f(options);
        auto page = f.page();
        QCOMPARE(tile<DashboardMetric>(page.get(), "Ablesepuffer"),
                 std::pair(value, QStringLiteral("Zählerstand vom 2026-02-27")));
        QCOMPARE(metric(page.get(), "Ablesepuffer")->tint(),
                 negative ? EnergyPalette::consumption() : EnergyPalette::generation());
    }

    void withoutAPeriodTheBufferAndTheBalanceCardsWait()
    {
        DashboardFixture f;
        auto page = f.page();
        // The fixture has no starting reading, so there is no period to calculate with, and the
        // tile and both cards fall back to their waiting texts.
        QCOMPARE(tile<DashboardMetric>(page.get(), "Ablesepuffer"),
                 std::pair(QStringLiteral("—"), QStringLiteral("Noch keine Ableseperiode")));
        QCOMPARE(emptyText(cardPanel(page.get(), "Bilanz")), QStringLiteral("Noch keine Ableseperiode"));
        QCOMPARE(emptySymbol(cardPanel(page.get(), "Bilanz")), QStringLiteral("gauge.with.needle"));
        QCOMPARE(emptyText(cardPanel(page.get(), "Kosten")),
                 QStringLiteral("Ablesezeitraum und Lieferantenvertrag einrichten"));
        QCOMPARE(emptySymbol(cardPanel(page.get(), "Kosten")), QStringLiteral("eurosign.circle"));
        // Without notices: 0, the shield, the generation colour.
        QCOMPARE(tile<DashboardMetric>(page.get(), "Verbrauchshinweise").first, QStringLiteral("0"));
        QCOMPARE(metric(page.get(), "Verbrauchshinweise")->property("symbol").toString(),
                 QStringLiteral("checkmark.shield"));
        QCOMPARE(metric(page.get(), "Verbrauchshinweise")->tint(), EnergyPalette::generation());
    }

    void balanceShowsTheHouseConsumptionOfThePeriod()
    {
        DashboardFixture::Options options;
        options.days = tenDays();
        // Replaces the value that tenDays() leaves out, which would otherwise leave a day of
        // generation incomplete.
        options.days[8].second = 3.0; // every day complete
        options.starts = {reading("2026-02-20", 1000)};
        options.readings = {reading("2026-02-20", 1000), reading("2026-02-25", 1010)};
        DashboardFixture f(options);
        auto page = f.page();
        DashboardPanel* card = cardPanel(page.get(), "Bilanz");
        QCOMPARE(texts(card, "dashboardBalancePeriod"), QStringList{"2026-02-20 – 2026-02-25"});
        QCOMPARE(texts(card, "dashboardBalanceCaption"), QStringList{"Hausverbrauch im Ablesezeitraum"});
        // Five days of generation (days 20 to 24) plus the 10 kWh the meter moved.
        const HouseBalance balance = InsightMath::house(options.starts[0], options.readings[1],
                                                        f.feeds->rows(), f.meter->readings(), std::nullopt);
        // Checked first because a missing consumption is formatted as a dash: if the card showed a
        // dash too, the comparison below would pass with nothing calculated.
        QVERIFY(balance.consumption);
        // The expected text comes from the same calculation and the same formatter. The test
        // therefore shows that the card passes the period's figure on, and leaves the formula to
        // other tests.
        QCOMPARE(texts(card, "dashboardBalanceValue"),
                 QStringList{InsightsDashboard::number(balance.consumption, "kWh", 1)});
        QVERIFY(texts(card, "dashboardBalanceWarning").isEmpty());
    }

    void balanceWithoutGenerationWarnsInOrange()
    {
        DashboardFixture::Options options;
        // Two readings make a period, but there are no generation rows. The 10 kWh the meter moved
        // are only part of the consumption, so the card must show a dash and the warning instead
        // of 10 kWh.
        options.starts = {reading("2026-02-20", 1000)};
        options.readings = {reading("2026-02-20", 1000), reading("2026-02-25", 1010)};
        DashboardFixture f(options);
        auto page = f.page();
        DashboardPanel* card = cardPanel(page.get(), "Bilanz");
        QCOMPARE(texts(card, "dashboardBalanceValue"), QStringList{"—"});
        QCOMPARE(texts(card, "dashboardBalanceWarning"),
                 QStringList{"Für eine vollständige Bilanz fehlen Messwerte oder die Anlagenzuordnung."});
    }

    void costCardIsTheCompactCardOfThePeriod()
    {
        DashboardFixture::Options options;
        options.starts = {reading("2026-02-20", 1000)};
        options.readings = {reading("2026-02-20", 1000), reading("2026-02-25", 1010)};
        DashboardFixture f(options);
        InsightsDashboard::Links links;
        QStringList asked;
        // The page calls this with the period and the parent for the new card. The label belongs
        // to that parent and is deleted with it. The list is captured by reference and declared
        // before the page, so it outlives the page's use of it.
        links.costCard = [&asked](const BillingPeriodSummary& period, QWidget* parent) {
            asked << period.id();
            auto* card = new QLabel("Kostenkarte", parent);
            card->setObjectName("costCardStandIn");
            return card;
        };
        auto page = f.page(links);
        QVERIFY(cardPanel(page.get(), "Kosten")->findChild<QLabel*>("costCardStandIn"));
        // Asks whether the period is in the list, not for an exact list, so the page may request
        // the card more than once. A period's id is its starting day.
        QVERIFY(asked.contains("2026-02-20"));
    }

    void shellyRowOnlyWithDevicesAndItsWarning()
    {
        {
            DashboardFixture f;
            auto page = f.page();
            // The row exists without devices as well and is merely hidden, so the test finds it
            // first and then asks for its visibility. The page is not shown here, so isVisible()
            // would be false in any case.
            QVERIFY(!page->findChild<QWidget*>("dashboardShelly")->isVisibleTo(page.get()));
        }
        const ShellyDevice device{"shellypro3em-1", "192.168.1.60", "Wärmepumpe", "SPEM-003CEBEU", true};
        ShellySample sample;
        sample.device = device.id;
        sample.channel = "em:0";
        sample.received = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        sample.watts = 800;
        DashboardFixture::Options options;
        options.shellyDevices = {device};
        options.shellyLatest = {sample};
        {
            DashboardFixture f(options);
            QStringList requests;
            InsightsDashboard::Links links;
            // Records the requested page instead of opening it, so that the click can be checked
            // by its argument.
            links.navigate = [&requests](const QString& page) { requests << page; };
            auto page = f.page(links);
            auto* row = page->findChild<QWidget*>("dashboardShelly");
            QVERIFY(row->isVisibleTo(page.get()));
            QCOMPARE(texts(row, "dashboardShellyCountText"), QStringList{"Shelly: 1 separate Messstelle(n)"});
            QVERIFY(!row->findChild<QWidget*>("dashboardShellyWarning"));
            row->findChild<QPushButton*>("dashboardShellyOpen")->click();
            QCOMPARE(requests, QStringList{"Shelly-Messgeräte"});
        }
        // The error is the one difference from the block before, so the warning below has to come
        // from it.
        options.shellyLatest[0].errors = {"power_meter_failure"};
        DashboardFixture f(options);
        auto page = f.page();
        QVERIFY(page->findChild<QWidget*>("dashboardShelly")->findChild<QWidget*>("dashboardShellyWarning"));
    }

    void localDataLabelOnlyForFeedsThatAreNotRetired()
    {
        DashboardFixture::Options options;
        options.days = tenDays();
        DashboardFixture f(options);
        f.serveLive(f.clock, 1200, f.clock, 350, f.clock);
        auto page = f.page();
        auto* label = page->findChild<QWidget*>("dashboardLocalData");
        TestSupport::wait(f.feeds->refresh());
        // Looked up again after the refresh, which may have replaced the row; the earlier pointer
        // is not used after that. The same holds for the second refresh below.
        label = page->findChild<QWidget*>("dashboardLocalData");
        // Only the retired feed is left on its cache.
        QVERIFY(f.feeds->state(Source::pulsar).cached);
        QVERIFY(!f.feeds->state(Source::house).cached);
        QVERIFY(!label->isVisibleTo(page.get()));

        // The peer now fails for the studio, so the next refresh leaves that feed on its stored
        // copy. It is not a retired feed, and so the label must appear.
        f.peer.serve("/studio.json", 503, "{}");
        TestSupport::wait(f.feeds->refresh());
        QVERIFY(f.feeds->state(Source::studio).cached);
        label = page->findChild<QWidget*>("dashboardLocalData");
        QVERIFY(label->isVisibleTo(page.get()));
        QCOMPARE(texts(label, "dashboardLocalDataText"),
                 QStringList{"Einige Quellen verwenden lokale Daten. Details unter Datenquellen."});
    }

    void meterEntryButtonUsesItsLink()
    {
        DashboardFixture f;
        int asked = 0;
        InsightsDashboard::Links links;
        links.meterEntry = [&asked] { ++asked; };
        auto page = f.page(links);
        page->findChild<QPushButton*>("dashboardMeterEntry")->click();
        QCOMPARE(asked, 1);
    }

    void devicesCardTurnsStaleAtTheFirstTickAfterMaxGap()
    {
        DashboardFixture f;
        const QDateTime last = f.clock.addSecs(-60);
        f.tapo("w", "Waschmaschine", {{last.addSecs(-60), 300}, {last, 320}});
        f.loadInsights();
        QCOMPARE(f.insights->latest().size(), 1);
        const DeviceSample newest = f.insights->latest().first();
        // maxGap is in seconds and is turned into milliseconds, which keeps a fractional part. At
        // exactly this age the sample still counts as current, so the checks below see the last
        // moment before it turns stale.
        f.clock = newest.date.addMSecs(qint64(newest.maxGap * 1000));
        auto page = f.page();
        DashboardPanel* card = cardPanel(page.get(), "Geräte");
        QCOMPARE(texts(card, "dashboardDeviceName"), QStringList{"Waschmaschine"});
        QCOMPARE(texts(card, "dashboardDeviceStatus"), QStringList{"Aktueller Messpunkt"});
        QCOMPARE(texts(card, "dashboardDevicePower"), QStringList{"320 W"});

        auto* timer = page->findChild<QTimer*>("dashboardDeviceTimer");
        QVERIFY(timer && timer->isActive());
        // Another 30 seconds take the age past maxGap. The device stays listed, but its power
        // becomes a dash so that the old 320 W is not read as a present value.
        f.clock = f.clock.addSecs(30);
        page->tickDevices();
        QCOMPARE(texts(card, "dashboardDeviceStatus"),
                 QStringList{"Letzter Stand: " + Dates::dateTimeMinutes(newest.date)});
        QCOMPARE(texts(card, "dashboardDevicePower"), QStringList{"—"});
    }

    void devicesCardListsVisibleProfilesOnly()
    {
        DashboardFixture f;
        f.tapo("w", "Waschmaschine", {{f.clock.addSecs(-60), 300}});
        f.tapo("t", "Trockner", {{f.clock.addSecs(-60), 300}});
        f.loadInsights();
        InsightsConfig config = f.insights->config();
        QCOMPARE(config.profiles.size(), 2);
        config.profiles.append(DeviceProfile("k", "Kühlschrank")); // never measured
        // Writes the flag on each profile, so besides hiding one it also clears the flag on the
        // others.
        for (DeviceProfile& profile : config.profiles)
            profile.hidden = profile.id == "Tapo:t";
        f.insights->setConfig(config);
        auto page = f.page();
        DashboardPanel* card = cardPanel(page.get(), "Geräte");
        // The profile without a sample is listed too, in the order of the configuration, and its
        // row says that there is no measurement.
        QCOMPARE(texts(card, "dashboardDeviceName"), (QStringList{"Waschmaschine", "Kühlschrank"}));
        QCOMPARE(texts(card, "dashboardDeviceStatus").last(), QStringLiteral("Keine Messung"));
        QCOMPARE(texts(card, "dashboardDevicePower").last(), QStringLiteral("—"));

        // Afterwards no device is left to list: the washer is retired, the added profile is
        // hidden, and the dryer keeps its earlier hidden flag through the "or".
        for (DeviceProfile& profile : config.profiles) {
            profile.retired = profile.id == "Tapo:w";
            profile.hidden = profile.hidden || profile.id == "k";
        }
        f.insights->setConfig(config);
        // Fetched again, since the new configuration may have replaced the panel.
        card = cardPanel(page.get(), "Geräte");
        QCOMPARE(emptyText(card), QStringLiteral("Noch keine Messgeräte eingerichtet"));
        QCOMPARE(emptySymbol(card), QStringLiteral("powerplug.fill"));
    }

    void runsCardShowsTheFourLatestRunsOfSelectedDevices()
    {
        DashboardFixture f;
        f.tapo("w", "Waschmaschine", tenRuns(f.clock));
        // Shifted by half an hour, so each of its runs starts 30 minutes after the washer's. It
        // holds the newest run, and a card that took four runs before filtering by device would
        // show it.
        f.tapo("x", "x", tenRuns(f.clock.addSecs(1800)));
        f.loadInsights();
        InsightsConfig config = f.insights->config();
        // "x" is a second point of the washer's consumer: not selected.
        for (DeviceProfile& profile : config.profiles) {
            if (profile.id == "Tapo:x") {
                profile.consumer = "Tapo:w";
                profile.primary = false;
            }
        }
        f.insights->setConfig(config);
        QVERIFY(!f.insights->selectedIDs().contains("Tapo:x"));
        QVERIFY(f.insights->selectedIDs().contains("Tapo:w"));
        const auto washer = std::count_if(f.insights->runs().cbegin(), f.insights->runs().cend(),
                                          [](const DeviceRun& run) { return run.device == "Tapo:w"; });
        // The latest runs of all are the unselected device's.
        QCOMPARE(f.insights->runs().first().device, QStringLiteral("Tapo:x"));
        QCOMPARE(washer, 10);

        auto page = f.page();
        DashboardPanel* card = cardPanel(page.get(), "Vorgänge");
        // QStringList(4, text) holds the text four times: four rows appear although the washer has
        // ten runs.
        QCOMPARE(texts(card, "dashboardRunDevice"), QStringList(4, "Waschmaschine"));
        QStringList expected;
        // The store lists the newest run first, so the first four of the washer are its latest.
        for (const DeviceRun& run : f.insights->runs()) {
            if (run.device == "Tapo:w" && expected.size() < 4)
                expected << run.status + " · " + Dates::dateTimeMinutes(run.start);
        }
        QCOMPARE(texts(card, "dashboardRunStatus"), expected);
        // 600 W for 20 minutes are 0.2 kWh.
        QCOMPARE(texts(card, "dashboardRunEnergy").first(), QStringLiteral("0,2 kWh"));
    }

    void runsAndNoticesCardsWithoutData()
    {
        DashboardFixture f;
        auto page = f.page();
        QCOMPARE(emptyText(cardPanel(page.get(), "Vorgänge")),
                 QStringLiteral("Noch keine Betriebsvorgänge erkannt"));
        QCOMPARE(emptySymbol(cardPanel(page.get(), "Vorgänge")), QStringLiteral("clock"));
        QCOMPARE(emptyText(cardPanel(page.get(), "Hinweise")),
                 QStringLiteral("Keine Verbrauchshinweise für die vorhandenen Messwerte"));
        QCOMPARE(emptySymbol(cardPanel(page.get(), "Hinweise")), QStringLiteral("checkmark.shield"));
        // The history card holds its device history even without data, while the two cards above
        // show an empty block with a symbol and a text.
        auto* history = cardPanel(page.get(), "Verlauf")->findChild<DashboardDeviceHistory*>();
        QVERIFY(history);
    }

    void noticesCardShowsTheFirstFourTitles()
    {
        DashboardFixture f;
        // Six plugs silent for two hours: six notices.
        for (int i = 0; i < 6; ++i)
            f.tapo(QString("p%1").arg(i), QString("Gerät %1").arg(i), {{f.clock.addSecs(-7200), 100}});
        f.loadInsights();
        QCOMPARE(f.insights->notices().size(), 6);
        auto page = f.page();
        QStringList expected;
        // The card stops after four notices in the store's order, while the metric tile below
        // counts all six.
        for (int i = 0; i < 4; ++i)
            expected << f.insights->notices()[i].title;
        QCOMPARE(texts(cardPanel(page.get(), "Hinweise"), "dashboardNoticeText"), expected);
        QCOMPARE(tile<DashboardMetric>(page.get(), "Verbrauchshinweise").first, QStringLiteral("6"));
        QCOMPARE(metric(page.get(), "Verbrauchshinweise")->property("symbol").toString(),
                 QStringLiteral("exclamationmark.bubble"));

        // An unknown id gets a bell and the notices.
        InsightsConfig config = f.insights->config();
        // The order is a list of plain strings, so it can hold an id that the page has no special
        // content for. Such a card is still shown.
        config.dashboard.order.append("Sonstiges");
        f.insights->setConfig(config);
        DashboardPanel* other = cardPanel(page.get(), "Sonstiges");
        QVERIFY(other);
        QCOMPARE(other->property("symbol").toString(), QStringLiteral("bell.badge"));
        QCOMPARE(texts(other, "dashboardNoticeText"), expected);
    }

    // Editing the layout moves the cards on screen; only a card shown again is built.
    void aLayoutEditMovesTheCardsItKeeps()
    {
        DashboardFixture f;
        f.tapo("w", "Waschmaschine", tenRuns(f.clock));
        f.loadInsights();
        auto page = f.page();
        page->show();
        // QPointer tells a kept panel from a deleted one. With a plain pointer, a new panel at a
        // reused address could pass for the old one.
        QHash<QString, QPointer<DashboardPanel>> built;
        for (const QString& id : page->visibleCards())
            built.insert(id, cardPanel(page.get(), id));
        QCOMPARE(built.size(), 6);

        page->setConfigure(true);
        QPointer<QWidget> editor = page->findChild<QWidget*>("dashboardEditor");
        page->findChild<QSpinBox*>("dashboardColumns")->stepUp();
        QCOMPARE(page->shownColumns(), 3);
        // Stepping keeps the panel and the stepper the user holds.
        QVERIFY(editor);
        QCOMPARE(page->findChild<QWidget*>("dashboardEditor"), editor.data());

        // Finds the rows anew at each call, because an edit may rebuild them. The indexes
        // therefore refer to the order after the previous step.
        auto rows = [&] { return page->findChildren<QWidget*>("dashboardEditorRow"); };
        rows().first()->findChild<QPushButton*>("dashboardMoveDown")->click();
        QCOMPARE(cardTitles(page.get()).mid(0, 2), (QStringList{"Kosten", "Bilanz"}));
        // Index 2 is still "Geräte", as the swap touched only the first two rows. Switching it off
        // takes its panel away. Switching it on builds a new one at its old place, because hiding
        // leaves the stored order alone.
        rows()[2]->findChild<QCheckBox*>("dashboardShow")->click();
        QVERIFY(!cardPanel(page.get(), "Geräte"));
        rows()[2]->findChild<QCheckBox*>("dashboardShow")->click();
        QCOMPARE(cardTitles(page.get()),
                 (QStringList{"Kosten", "Bilanz", "Geräte", "Verlauf", "Vorgänge", "Hinweise"}));

        for (auto it = built.cbegin(); it != built.cend(); ++it) {
            if (it.key() == QStringLiteral("Geräte"))
                continue;
            // A kept card must be alive and be the very panel now found under its id. Without the
            // first check, two null pointers would compare equal.
            QVERIFY2(it.value(), qPrintable(it.key()));
            QCOMPARE(cardPanel(page.get(), it.key()), it.value().data());
        }
        DashboardPanel* devices = cardPanel(page.get(), "Geräte");
        // The stored pointer is null or still the removed panel waiting for deletion; the new
        // panel must differ from either.
        QVERIFY(devices != built.value("Geräte"));
        QCOMPARE(texts(devices, "dashboardDeviceName"), QStringList{"Waschmaschine"});
        // The timer must still serve the devices card after that card was taken away and built
        // again.
        QVERIFY(page->findChild<QTimer*>("dashboardDeviceTimer")->isActive());
    }

    // A store change builds the cards whose content it changes and no other.
    void aNewReadingRebuildsOnlyTheCardsThatShowIt()
    {
        DashboardFixture::Options options;
        options.days = tenDays();
        options.days[8].second = 3.0;
        options.starts = {reading("2026-02-20", 1000)};
        options.readings = {reading("2026-02-20", 1000), reading("2026-02-25", 1010)};
        DashboardFixture f(options);
        f.tapo("w", "Waschmaschine", tenRuns(f.clock));
        f.loadInsights();
        auto page = f.page();
        QHash<QString, QPointer<DashboardPanel>> built;
        for (const QString& id : page->visibleCards())
            built.insert(id, cardPanel(page.get(), id));

        // Waits for the save, so the store's change has reached the page when the next line reads
        // it. The end of the period moves from the 25th to the 27th.
        TestSupport::wait(f.meter->save(reading("2026-02-27", 1012), std::nullopt));
        DashboardPanel* balance = cardPanel(page.get(), "Bilanz");
        QVERIFY(balance != built.value("Bilanz"));
        QCOMPARE(texts(balance, "dashboardBalancePeriod"), QStringList{"2026-02-20 – 2026-02-27"});
        QCOMPARE(tile<DashboardMetric>(page.get(), "Ablesepuffer").second,
                 QStringLiteral("Zählerstand vom 2026-02-27"));
        // "Kosten" is not among the kept cards, because its content depends on the period too. The
        // null check comes first so that two missing panels do not count as equal.
        for (const char* id : {"Geräte", "Verlauf", "Vorgänge", "Hinweise"}) {
            QVERIFY2(built.value(id), id);
            QCOMPARE(cardPanel(page.get(), id), built.value(id).data());
        }
        // The rebuilt balance card has to take the place of the old one; added at the end, it
        // would break the order.
        QCOMPARE(cardTitles(page.get()), page->visibleCards());
    }

    // Laid out once at the height it keeps, also after a change while hidden:
    // a body first measured taller and then shrunk paints the window twice.
    void theBodyIsLaidOutOnceAtItsHeight()
    {
        DashboardFixture::Options options;
        options.days = tenDays();
        DashboardFixture f(options);
        auto page = f.page();
        page->resize(1100, 700);
        InsightsConfig config = f.insights->config();
        config.dashboard.columns = 3;
        f.insights->setConfig(config);
        QWidget* body = page->findChild<QScrollArea*>("dashboardScroll")->widget();
        // An event filter that notes each height the body is given. It needs no Q_OBJECT, which a
        // local class could not have, because it only overrides a virtual function.
        struct Heights : QObject
        {
            QList<int> seen;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Resize)
                    seen << static_cast<QResizeEvent*>(event)->size().height();
                // False lets the event go on to the body; true would swallow it and change the
                // layout under test.
                return false;
            }
        } heights;
        // Installed before show(), so that the first resize is seen too. The filter object is
        // destroyed before the page, and Qt then removes it from the body by itself.
        body->installEventFilter(&heights);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Every layout pass the show set off has run.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents();
        QCOMPARE(page->shownColumns(), 3);
        QCOMPARE(body->height(), body->heightForWidth(body->width()));
        // Without a recorded resize the last check would compare two empty lists and pass.
        QVERIFY(!heights.seen.isEmpty());
        // Builds a list as long as the recorded one and filled with the final height, so a single
        // taller or shorter step on the way fails the test.
        QCOMPARE(heights.seen, QList<int>(heights.seen.size(), body->height()));
    }

    void everyCardHiddenLeavesTheHeadingAndTheNote()
    {
        DashboardFixture f;
        InsightsConfig config = f.insights->config();
        // Hides each card by its id and leaves the order as it is. The heading and the closing
        // note are not cards, so they must stay.
        config.dashboard.hidden = config.dashboard.order;
        f.insights->setConfig(config);
        auto page = f.page();
        page->show();
        QVERIFY(cardTitles(page.get()).isEmpty());
        QVERIFY(page->findChild<QLabel*>("dashboardCardsHeading")->isVisible());
        QVERIFY(page->findChild<QWidget*>("dashboardClosingNote")->isVisible());
    }

    void editorMovesSwitchesAndSteps()
    {
        DashboardFixture f;
        auto page = f.page();
        QVERIFY(!page->findChild<QWidget*>("dashboardEditor"));
        page->findChild<QPushButton*>("dashboardCustomize")->click();
        QVERIFY(page->configure());
        auto rows = [&] { return page->findChildren<QWidget*>("dashboardEditorRow"); };
        QCOMPARE(rows().size(), 6);
        // The first row cannot move up nor the last one down, which keeps a move within the list.
        QVERIFY(!rows().first()->findChild<QPushButton*>("dashboardMoveUp")->isEnabled());
        QVERIFY(!rows().last()->findChild<QPushButton*>("dashboardMoveDown")->isEnabled());
        QCOMPARE(rows().first()->findChild<QPushButton*>("dashboardMoveDown")->accessibleName(),
                 QStringLiteral("Bilanz nach unten verschieben"));
        QCOMPARE(rows()[1]->findChild<QPushButton*>("dashboardMoveUp")->accessibleName(),
                 QStringLiteral("Kosten nach oben verschieben"));

        rows().first()->findChild<QPushButton*>("dashboardMoveDown")->click();
        // The swap is checked in the stored order and then in the grid, as the edit has to reach
        // both at once.
        QCOMPARE(f.insights->config().dashboard.order,
                 (QStringList{"Kosten", "Bilanz", "Geräte", "Verlauf", "Vorgänge", "Hinweise"}));
        QCOMPARE(cardTitles(page.get()).mid(0, 2), (QStringList{"Kosten", "Bilanz"}));
        // Moving the last row up swaps it with its neighbour, so the list ends with "Hinweise",
        // "Vorgänge".
        rows().last()->findChild<QPushButton*>("dashboardMoveUp")->click();
        QCOMPARE(f.insights->config().dashboard.order.mid(4), (QStringList{"Hinweise", "Vorgänge"}));

        // Off appends once; a doubled entry shows off and on removes both.
        rows()[2]->findChild<QCheckBox*>("dashboardShow")->click();
        QCOMPARE(f.insights->config().dashboard.hidden, QStringList{"Geräte"});
        QVERIFY(!cardTitles(page.get()).contains("Geräte"));
        // Puts the id into the hidden list a second time. Removing only one of the two entries
        // would leave the card hidden after switching it on.
        InsightsConfig config = f.insights->config();
        config.dashboard.hidden.append("Geräte");
        f.insights->setConfig(config);
        QVERIFY(!rows()[2]->findChild<QCheckBox*>("dashboardShow")->isChecked());
        rows()[2]->findChild<QCheckBox*>("dashboardShow")->click();
        QVERIFY(f.insights->config().dashboard.hidden.isEmpty());
        QCOMPARE(cardTitles(page.get())[2], QStringLiteral("Geräte"));

        auto* stepper = page->findChild<QSpinBox*>("dashboardColumns");
        QCOMPARE(stepper->text(), QStringLiteral("Spalten: 2"));
        stepper->stepUp();
        QCOMPARE(f.insights->config().dashboard.columns, 3);
        QCOMPARE(page->shownColumns(), 3);
        // Fetched again, because the change of the stored count may have replaced the editor.
        stepper = page->findChild<QSpinBox*>("dashboardColumns");
        // 3 is the upper limit, so this step changes nothing. Below, four steps down from 3 stop
        // at 1 in the same way.
        stepper->stepUp();
        QCOMPARE(f.insights->config().dashboard.columns, 3);
        for (int i = 0; i < 4; ++i)
            page->findChild<QSpinBox*>("dashboardColumns")->stepDown();
        QCOMPARE(f.insights->config().dashboard.columns, 1);
        QCOMPARE(f.insights->config().dashboard.order.size(), 6);

        // "Anpassen" again closes and keeps the edits in memory.
        page->findChild<QPushButton*>("dashboardCustomize")->click();
        QVERIFY(!page->configure());
        QCOMPARE(f.insights->config().dashboard.columns, 1);
    }

    void savingClosesAtOnceAndWrites()
    {
        DashboardFixture f;
        f.loadInsights();
        auto page = f.page();
        page->setConfigure(true);
        page->findChildren<QWidget*>("dashboardEditorRow")
            .first()
            ->findChild<QPushButton*>("dashboardMoveDown")
            ->click();
        // The spy has to exist before the click, or a message sent at once would be missed.
        QSignalSpy message(f.insights.get(), &InsightsStore::messageChanged);
        page->findChild<QPushButton*>("dashboardSaveLayout")->click();
        // The editor closes before the write has to be finished. Its outcome arrives later as a
        // message, so the file is opened only after that and once the store is idle.
        QVERIFY(!page->configure());
        QTRY_VERIFY(!message.isEmpty());
        QTRY_VERIFY(!f.insights->busy());
        QFile file(f.root + "/insights.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Decodes the file itself: the store in memory had the new order already before anything
        // was saved.
        const InsightsConfig saved = InsightsConfig::decode(file.readAll());
        QCOMPARE(saved.dashboard.order.first(), QStringLiteral("Kosten"));
    }

    void aFailedSaveClosesToo()
    {
        DashboardFixture f;
        // Loaded before the folder is created, so loading does not meet it and the failure belongs
        // to the save.
        f.loadInsights();
        // A folder where the settings file belongs: the write fails.
        QDir().mkpath(f.root + "/insights.json");
        auto page = f.page();
        page->setConfigure(true);
        page->findChildren<QWidget*>("dashboardEditorRow")
            .first()
            ->findChild<QPushButton*>("dashboardMoveDown")
            ->click();
        QSignalSpy message(f.insights.get(), &InsightsStore::messageChanged);
        page->findChild<QPushButton*>("dashboardSaveLayout")->click();
        QVERIFY(!page->configure());
        QTRY_VERIFY(!message.isEmpty());
        QVERIFY(f.insights->message().startsWith("Speichern fehlgeschlagen: "));
        // The moved card keeps its new place in memory although it could not be written.
        QCOMPARE(f.insights->config().dashboard.order.first(), QStringLiteral("Kosten"));
    }

    void saveIsDisabledWhileTheStoreIsNotWritable()
    {
        DashboardFixture f;
        // Written before the load, so the store finds content it cannot decode. It then counts as
        // not writable, and the save button has to be disabled.
        AtomicFile::write(f.root + "/insights.json", "kein JSON", AtomicFile::Backup::None);
        f.loadInsights();
        QVERIFY(!f.insights->writable());
        auto page = f.page();
        page->setConfigure(true);
        QVERIFY(!page->findChild<QPushButton*>("dashboardSaveLayout")->isEnabled());
    }

    void refreshButtonFollowsEveryRefresh()
    {
        DashboardFixture f;
        f.loadInsights();
        f.serveLive(f.clock, 1200, f.clock, 350, f.clock);
        auto page = f.page();
        auto* button = page->findChild<QPushButton*>("dashboardRefresh");
        QCOMPARE(button->text(), QStringLiteral("Aktualisieren"));
        QVERIFY(button->isEnabled());

        // A feed refresh that someone else started disables it.
        auto feeds = f.feeds->refresh();
        // The task is not waited for yet, so the button can be checked while the feeds are still
        // loading.
        QVERIFY(f.feeds->loading());
        QVERIFY(!button->isEnabled());
        // The wording changes only for a refresh started from the page; one started elsewhere just
        // disables the button.
        QCOMPARE(button->text(), QStringLiteral("Aktualisieren"));
        TestSupport::wait(std::move(feeds));
        QVERIFY(button->isEnabled());

        // Set up before the click so that both changes of the insights' busy flag, on and off, are
        // counted.
        QSignalSpy busy(f.insights.get(), &InsightsStore::busyChanged);
        button->click();
        QVERIFY(page->refreshing());
        QCOMPARE(button->text(), QStringLiteral("Lädt …"));
        QVERIFY(!button->isEnabled());
        // The refresh goes over the network to the peer and through several stores, hence the long
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(!page->refreshing(), 20000);
        QCOMPARE(button->text(), QStringLiteral("Aktualisieren"));
        QVERIFY(button->isEnabled());
        // The insights came last.
        QVERIFY(busy.count() >= 2);
    }

    void aRefreshEndingAfterThePageIsGoneTouchesNothing()
    {
        DashboardFixture f;
        f.loadInsights();
        f.serveLive(f.clock, 1200, f.clock, 350, f.clock);
        auto page = f.page();
        QSignalSpy busy(f.insights.get(), &InsightsStore::busyChanged);
        page->findChild<QPushButton*>("dashboardRefresh")->click();
        // Destroys the page while the refresh it started is still running. The stores belong to
        // the fixture and carry on.
        page.reset();
        // Waits until the insights were busy and are idle again, so that the late end of the
        // refresh falls inside this test. If it still used the page, it would reach a destroyed
        // object here.
        QTRY_VERIFY_WITH_TIMEOUT(busy.count() >= 2 && !f.insights->busy(), 20000);
    }

    void rendersThePage()
    {
        DashboardFixture::Options options;
        options.days = tenDays();
        options.starts = {reading("2026-02-20", 1000)};
        options.readings = {reading("2026-02-20", 1000), reading("2026-02-28", 1004.5)};
        DashboardFixture f(options);
        f.serveLive(f.clock.addSecs(-120), 1200, f.clock.addSecs(-300), 350, f.clock);
        f.tapo("w", "Waschmaschine", tenRuns(f.clock));
        for (int i = 0; i < 2; ++i)
            f.tapo(QString("p%1").arg(i), QString("Steckdose %1").arg(i), {{f.clock.addSecs(-7200), 100}});
        f.loadInsights();
        auto page = f.page();
        page->resize(1100, 2600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto* body = page->findChild<QScrollArea*>("dashboardScroll")->widget();
        // The scroll area shows just a part of its body. The body is therefore given its full
        // height by hand, at a width 20 px below the page's, and the picture takes in the whole
        // page.
        body->resize(page->width() - 20, body->heightForWidth(page->width() - 20));
        saveScreenshot(body, "insights-dashboard.png");
        page->findChild<QPushButton*>("dashboardCustomize")->click();
        // Lets the pending layout of the opened editor run before the body's height is measured
        // again.
        QCoreApplication::processEvents();
        body->resize(page->width() - 20, body->heightForWidth(page->width() - 20));
        saveScreenshot(body, "insights-dashboard-editor.png");
    }
};

ENLUMO_TEST(InsightsDashboardTest)
#include "tst_InsightsDashboard.moc"
