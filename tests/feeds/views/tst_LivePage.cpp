/*
 * Runs the live page against a local HTTP server, so that fetching, storing and display are tested
 * together. LiveFixture points the feeds at that server; a test then sets the server's answers,
 * waits for LiveStore::refresh and reads the labels of a LivePage by object name. The page's clock
 * is replaced, because badges and totals depend on the age of a reading and the bodies carry fixed
 * times. Further tests cover the chart, the stored settings and the layout of card titles.
 */
#include "feeds/ConnectionPreferences.h"
#include "feeds/FeedNetwork.h"
#include "feeds/LiveData.h"
#include "feeds/LiveStore.h"
#include "feeds/views/LiveChart.h"
#include "feeds/views/LivePage.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "platform/Settings.h"
#include "support/Await.h"
#include "support/ChartTexts.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

// House at 10:00, the studio 21 minutes earlier, the wallbox at 10:00.
const QByteArray houseBody = R"({"latest":{"pv_power":2500,"timestamp":"2024-05-01T10:00:00Z"}})";
const QByteArray studioBody =
    R"({"datapoints":{"a":{"p":{"timestamp":"2024-05-01T09:39:00Z","pv_total":400}}}})";
// The power arrives in kilowatts, unlike the two solar bodies, so the page has to turn 3.5 into
// "3.500 W".
const QByteArray teslaBody = R"({"summary":{"ok":true},"derived":{"estimated_power_kw":3.5},)"
                             R"("collector":{"finished_at_utc":"2024-05-01T10:00:00Z"}})";
// The two appliances differ on purpose in what they leave out: the second has no door and no
// remaining time, which leads to "Tür: Unbekannt" and to a single progress line for the pair.
const QByteArray homeBody =
    R"({"generated_at":"2024-05-01T10:00:00Z","appliances":[)"
    R"({"haId":"1","name":"Geschirrspüler","operation":"running","door":"closed","remaining":"12 min"},)"
    R"({"haId":"2","name":"Waschmaschine","type":"Washer","operation":"finished","program":"Baumwolle"}]})";

// Reference point for the replaced clocks: adding seconds to it gives the age of the house and
// tesla readings directly, while the studio reading is 21 minutes older.
const QDateTime measured(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// Member order matters: data holds on to network and store to data, so they are built from top to
// bottom and destroyed in reverse. Declare a LivePage after the fixture, so that it goes before
// the store it shows.
struct LiveFixture
{
    LocalHttpPeer peer;
    FeedNetwork network;
    LiveData data{network};
    LiveStore store{data};

    // The home is renewed before the settings are installed. The client's TLS configuration comes
    // from the peer and must be set before the first request, or the peer's certificate would not
    // be accepted.
    LiveFixture()
    {
        TestSupport::useFreshHome();
        network.setSslConfiguration(peer.clientConfiguration());
        ConnectionSettings settings;
        // The key is used twice, as the settings entry and as the path, so "house" is fetched from
        // /house.json.
        for (const char* key : {"house", "studio", "pulsar", "tesla", "teslaHistory", "homeConnect"})
            settings.urls.insert(QLatin1String(key),
                                 peer.url(QStringLiteral("/%1.json").arg(QLatin1String(key))).toString());
        ConnectionPreferences::install(settings);
    }
    // Nothing is served for pulsar and teslaHistory, although their addresses also point to the
    // peer.
    void serveAll()
    {
        peer.serve("/house.json", 200, houseBody);
        peer.serve("/studio.json", 200, studioBody);
        peer.serve("/tesla.json", 200, teslaBody);
        peer.serve("/homeConnect.json", 200, homeBody);
    }
    // Replaces the answers of the same four paths. Call it after a successful refresh to test
    // cached values; without one there would be nothing to fall back on.
    void failAll()
    {
        for (const char* path : {"/house.json", "/studio.json", "/tesla.json", "/homeConnect.json"})
            peer.serve(path, 503, "{}");
    }
};

// Returns a readable marker instead of dereferencing null, so a missing card or label appears by
// name in the failed comparison. With several cards of one name only the first is read.
QString text(const QWidget* root, const QString& card, const char* child)
{
    auto* frame = root->findChild<QFrame*>(card);
    if (!frame)
        return QStringLiteral("<keine Karte %1>").arg(card);
    auto* label = frame->findChild<QLabel*>(QLatin1String(child));
    return label ? label->text() : QStringLiteral("<kein %1>").arg(QLatin1String(child));
}

// Collects the labels of cards that share one name, such as the appliances. A card without the
// label adds nothing, so positions in the result need not match positions of cards.
QStringList texts(const QWidget* root, const QString& card, const char* child)
{
    QStringList result;
    for (const QFrame* frame : root->findChildren<QFrame*>(card)) {
        for (const QLabel* label : frame->findChildren<QLabel*>(QLatin1String(child)))
            result << label->text();
    }
    return result;
}

// The row of a layout, at any depth, that holds the widget.
QBoxLayout* rowOf(QLayout* layout, const QWidget* widget)
{
    // Items that are widgets or spacers have no layout and are skipped. Since indexOf sees only
    // direct entries, the search goes deeper until it reaches the layout that holds the widget
    // itself. A widget lying directly in the outermost layout is not found and gives null.
    for (int i = 0; i < layout->count(); ++i) {
        QLayout* inner = layout->itemAt(i)->layout();
        if (!inner)
            continue;
        if (inner->indexOf(widget) >= 0)
            return qobject_cast<QBoxLayout*>(inner);
        if (QBoxLayout* found = rowOf(inner, widget))
            return found;
    }
    return nullptr;
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    // QPixmap::save does not create folders, so the path has to exist first.
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + "/" + name));
}

} // namespace

class LivePageTest : public QObject
{
    Q_OBJECT

private slots:
    // Seconds count from 10:00 UTC, the time of the house and tesla readings. The rows bracket the
    // age limits: tesla is current at 10 minutes and old at 11, while house is still current at 11
    // and old at 31. A total adds up current readings only, and its count names how many took
    // part.
    void totalsAndBadgesFollowTheAgeOfEachReading_data()
    {
        QTest::addColumn<int>("secondsAfter");
        QTest::addColumn<QStringList>("badges"); // house, studio, tesla
        QTest::addColumn<QString>("pv");
        QTest::addColumn<QString>("pvCount");
        QTest::addColumn<QString>("wallbox");
        QTest::addColumn<QString>("wallboxCount");
        const QString fresh = "AKTUELL", old = "VERALTET / ZEIT PRÜFEN";
        // At -120 house and tesla lie two minutes in the future, which is tolerated, and the
        // studio reading is 19 minutes old. The sum is 2500 + 400 = 2900 W.
        QTest::newRow("all current") << -120 << QStringList{fresh, fresh, fresh} << "2.900 W"
                                     << "2 von 2 Quellen aktuell"
                                     << "3.500 W"
                                     << "1 von 1 Quellen aktuell";
        QTest::newRow("studio 31 min, tesla at 10 min") << 600 << QStringList{fresh, old, fresh} << "2.500 W"
                                                        << "1 von 2 Quellen aktuell · unvollständig"
                                                        << "3.500 W"
                                                        << "1 von 1 Quellen aktuell";
        QTest::newRow("tesla 11 min") << 660 << QStringList{fresh, old, old} << "2.500 W"
                                      << "1 von 2 Quellen aktuell · unvollständig"
                                      << "—"
                                      << "0 von 1 Quellen aktuell · unvollständig";
        // 1860 seconds are 31 minutes, enough to age the house as well. A total without any
        // current reading shows a dash and not 0 W.
        QTest::newRow("everything old") << 1860 << QStringList{old, old, old} << "—"
                                        << "0 von 2 Quellen aktuell · unvollständig"
                                        << "—"
                                        << "0 von 1 Quellen aktuell · unvollständig";
        // 301 seconds ahead is one second more than five minutes, so house and tesla are marked
        // for a check of their time. The studio reading is then 15 minutes 59 seconds old and
        // alone supplies the 400 W.
        QTest::newRow("measured over 5 min ahead") << -301 << QStringList{old, fresh, old} << "400 W"
                                                   << "1 von 2 Quellen aktuell · unvollständig"
                                                   << "—"
                                                   << "0 von 1 Quellen aktuell · unvollständig";
    }
    void totalsAndBadgesFollowTheAgeOfEachReading()
    {
        QFETCH(int, secondsAfter);
        QFETCH(QStringList, badges);
        LiveFixture f;
        f.serveAll();
        TestSupport::wait(f.store.refresh());
        LivePage page(f.store);
        page.setClock([&] { return measured.addSecs(secondsAfter); });

        QCOMPARE((QStringList{text(&page, "liveCard.house", "liveBadge"),
                              text(&page, "liveCard.studio", "liveBadge"),
                              text(&page, "liveCard.tesla", "liveBadge")}),
                 badges);
        // QTEST compares with the data column of the given name, so these columns need no QFETCH.
        QTEST(text(&page, "liveTotal.generation", "liveTotalValue"), "pv");
        QTEST(text(&page, "liveTotal.generation", "liveTotalCount"), "pvCount");
        QTEST(text(&page, "liveTotal.wallbox", "liveTotalValue"), "wallbox");
        QTEST(text(&page, "liveTotal.wallbox", "liveTotalCount"), "wallboxCount");
        // Stale values stay visible.
        QCOMPARE(text(&page, "liveCard.studio", "liveValue"), QString("400 W"));
        // The page is never shown here, so isVisible would be false in any case. isVisibleTo asks
        // whether the section would appear along with the page. One current badge among the three
        // is enough for that.
        QCOMPARE(page.findChild<QWidget*>("liveChartSection")->isVisibleTo(&page),
                 badges.contains("AKTUELL"));
    }

    void cardsOfTheRetiredFeedTheAppliancesAndTapo()
    {
        LiveFixture f;
        f.serveAll();
        // The page is built before the first refresh in order to see its waiting texts; after the
        // refresh it has to update itself from the store.
        LivePage page(f.store);
        page.setClock([] { return measured.addSecs(60); });
        QCOMPARE(page.findChild<QLabel*>("liveStatus")->text(), QString("Lade lokale Messwerte …"));
        QCOMPARE(text(&page, "liveCard.house", "liveBadge"), QString("KEIN WERT"));
        QCOMPARE(text(&page, "liveCard.house", "liveNote"), QString("Noch keine Leistungsdaten empfangen."));
        QCOMPARE(text(&page, "livePlaceholder.home", "liveDetail"), QString("Gerätestatus wird geladen …"));

        TestSupport::wait(f.store.refresh());
        QVERIFY(page.findChild<QLabel*>("liveStatus")->text().startsWith("Letzter Abrufversuch: "));
        // A retired feed gets a card under another name, so the ordinary card must be absent and
        // not merely marked.
        QVERIFY(!page.findChild<QFrame*>("liveCard.pulsar"));
        QCOMPARE(text(&page, "liveRetired.pulsar", "liveBadge"), QString("AUSSER BETRIEB"));
        QVERIFY(!page.findChild<QFrame*>("livePlaceholder.home"));
        QCOMPARE(texts(&page, "liveHome", "liveBadge"), (QStringList{"STATUS AKTUELL", "STATUS AKTUELL"}));
        // The bodies say 10:00 UTC and the page shows local time, two hours later in May.
        QCOMPARE(texts(&page, "liveHome", "liveGenerated"),
                 (QStringList{"Datenstand: 1. Mai 2024, 12:00:00", "Datenstand: 1. Mai 2024, 12:00:00"}));
        QCOMPARE(texts(&page, "liveHome", "liveOperation"),
                 (QStringList{"Betrieb: Läuft · Tür: Geschlossen", "Betrieb: Beendet · Tür: Unbekannt"}));
        // Only the first appliance has a remaining time and so a progress line; its missing
        // progress is shown as a dash.
        QCOMPARE(texts(&page, "liveHome", "liveProgress"), QStringList{"Fortschritt: — · Restzeit: 12 min"});
        QVERIFY(page.findChild<QFrame*>("livePlaceholder.tapo"));
        QCOMPARE(text(&page, "liveCard.tesla", "liveMeasured"), QString("Messung: 1. Mai 2024, 12:00:00"));

        // Half an hour later, without any refresh, the page has aged.
        page.setClock([] { return measured.addSecs(1860); });
        // value(0) gives an empty string for an empty list, so a missing card fails the comparison
        // instead of stopping the program.
        QCOMPARE(texts(&page, "liveHome", "liveBadge").value(0), QString("STATUS VERALTET / ZEIT PRÜFEN"));
        QCOMPARE(text(&page, "liveCard.house", "liveBadge"), QString("VERALTET / ZEIT PRÜFEN"));
    }

    void failedFetchesShowTheCachedValuesAsOffline()
    {
        LiveFixture f;
        f.serveAll();
        TestSupport::wait(f.store.refresh());
        f.failAll();
        // The second refresh gets status 503 for the four feeds, while the store keeps the
        // readings of the first.
        TestSupport::wait(f.store.refresh());
        LivePage page(f.store);
        page.setClock([] { return measured.addSecs(60); });
        QCOMPARE(text(&page, "liveCard.house", "liveBadge"), QString("OFFLINE"));
        QCOMPARE(text(&page, "liveCard.house", "liveValue"), QString("2.500 W"));
        QVERIFY(text(&page, "liveCard.house", "liveError").startsWith("Abrufproblem: "));
        // The reading is only 60 seconds old by the clock, so its age is not what excludes it: a
        // cached value stays on its card but enters neither the total nor the chart.
        QCOMPARE(text(&page, "liveTotal.generation", "liveTotalValue"), QString("—"));
        QCOMPARE(texts(&page, "liveHome", "liveBadge").value(0), QString("OFFLINE-KOPIE"));
        QVERIFY(!page.findChild<QWidget*>("liveChartSection")->isVisibleTo(&page));
    }

    // At night every feed reads 0 W: the axis still reads 0, 1, not 0, 0, 0, 1, 1, 1.
    void chartMarksOfSmallValuesReadApart()
    {
        LiveChart chart;
        chart.setReadings({LiveReading{Source::house, 0.0, measured, measured, false, {}},
                           LiveReading{Source::studio, 0.4, measured, measured, false, {}}});
        chart.resize(600, 220);
        chart.show();
        // Numbers exist only once the chart has been painted, which needs a shown widget and a
        // turn of the event loop, hence the repeated check.
        QTRY_VERIFY(drawnNumbers(&chart).size() >= 2);
        const QList<double> marks = drawnNumbers(&chart);
        // A set drops duplicates, so equal sizes mean that no label occurs twice.
        QCOMPARE(QSet<double>(marks.cbegin(), marks.cend()).size(), marks.size());
        // The larger reading is 0.4, yet the axis runs up to 1, because steps below 1 would round
        // to the same whole numbers.
        QCOMPARE(marks, (QList<double>{0, 1}));
    }

    void switchAndChartFollowTheSettings()
    {
        LiveFixture f;
        f.serveAll();
        TestSupport::wait(f.store.refresh());
        LivePage page(f.store);
        page.setClock([] { return measured; });

        auto* automatic = page.findChild<QCheckBox*>("liveAutomatic");
        QVERIFY(automatic->isChecked());
        // Both directions are tested: the click must reach the stored setting, and a change made
        // through ObservedSettings must come back to the box without a click.
        automatic->click();
        QCOMPARE(Settings::open()->value("live.automatic").toBool(), false);
        ObservedSettings::shared().setValue("live.automatic", true);
        QVERIFY(automatic->isChecked());

        QVERIFY(!page.chart()->drawsBars());
        // The open page has to follow at once, without being rebuilt. "Balken" turns bars on and
        // "Säulen" turns them off again.
        ChartSettings::setPresentation("Balken");
        QVERIFY(page.chart()->drawsBars());
        ChartSettings::setPresentation("Säulen");
        QVERIFY(!page.chart()->drawsBars());
        // Puts the presentation back so that the choice does not outlast this test.
        ChartSettings::reset();
    }

    // A card's title takes the room its row leaves beside the symbol and the
    // badge: it wraps only where that is less than its line.
    void aCardTitleWrapsOnlyForWantOfRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1100;
        QTest::newRow("narrow") << 760;
        QTest::newRow("narrowest") << 560;
    }
    void aCardTitleWrapsOnlyForWantOfRoom()
    {
        QFETCH(int, width);
        LiveFixture f;
        f.serveAll();
        TestSupport::wait(f.store.refresh());
        LivePage page(f.store);
        page.setClock([] { return measured.addSecs(120); });
        page.resize(width, 900);
        page.show();
        // Geometry is meaningful only after the window is exposed and its layouts have run.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QStringList wrong;
        // Called repeatedly until it succeeds or time runs out, so the list is emptied first and
        // holds only the findings of the latest layout.
        const auto roomy = [&] {
            wrong.clear();
            const QList<QLabel*> titles = page.findChildren<QLabel*>("liveCardTitle");
            for (const QLabel* title : titles) {
                const QBoxLayout* row = rowOf(title->parentWidget()->layout(), title);
                if (!row)
                    return false;
                const QRect line = row->geometry();
                const int index = row->indexOf(title);
                // Null also when the next item is a spacer or a nested layout; the title is then
                // measured against the right edge of the row.
                const QWidget* next = index + 1 < row->count() ? row->itemAt(index + 1)->widget() : nullptr;
                // end is the first x the title may not use. QRect::right() is the last pixel
                // inside, hence the + 1. With a title from 40 to 139 and a badge at 170 behind a
                // spacing of 10, end is 160, and 160 - 1 - 139 = 20 px are left unused, which is
                // reported.
                const int end = next ? next->x() - row->spacing() : line.right() + 1;
                if (title->geometry().right() + 1 < end)
                    wrong << QStringLiteral("„%1“ leaves %2 px beside it")
                                 .arg(title->text())
                                 .arg(end - 1 - title->geometry().right());
            }
            // Finding no title at all counts as a failure, or a renamed label would make the test
            // pass without checking anything.
            return !titles.isEmpty() && wrong.isEmpty();
        };
        QTRY_VERIFY2(roomy(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    void screenshot()
    {
        LiveFixture f;
        f.serveAll();
        TestSupport::wait(f.store.refresh());
        LivePage page(f.store);
        page.setClock([] { return measured.addSecs(120); });
        page.resize(1100, 900);
        page.show();
        // The content is stretched to its full preferred height, so the picture also holds what
        // would otherwise have to be scrolled into view.
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "live.png");
    }
};

ENLUMO_TEST(LivePageTest)
#include "tst_LivePage.moc"
