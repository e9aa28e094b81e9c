/*
 * Drives the main window by its menu commands, real key presses, the sidebar and the tray menu,
 * then checks which page is shown and what the store still holds. A command leaves a navigation
 * request in the store; the window answers it by turning its content to that page and clears the
 * request. Window and tray share the fixture's store, so the fixture is declared first and is
 * destroyed last. Choices kept between windows, such as a closed sidebar group, live in a home
 * directory that is renewed before a test starts.
 */
#include "WindowFixture.h"
#include "app/views/ContentView.h"
#include "app/views/MainWindow.h"
#include "app/views/MenuStatus.h"
#include "app/views/Sidebar.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/LiveStore.h"
#include "feeds/views/SourcesPage.h"
#include "overview/OverviewState.h"
#include "platform/ChartSettings.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeWidget>

namespace {

// Gives an empty string when no page is set, so a failing comparison prints two texts and nothing
// empty is dereferenced.
QString shownPage(const MainWindow& window)
{
    const auto page = window.content()->page();
    return page ? page->rawValue() : QString();
}

// Commands are looked up by object name, not by their text, which is translated and may carry an
// escaped "&". An unknown name gives null; the table test checks for that before it uses the
// action.
QAction* command(const MainWindow& window, const QString& name)
{
    return window.findChild<QAction*>(name);
}

// Separators become "—" entries, so one list comparison checks the texts, their order and the
// place of the dividing lines.
QStringList menuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Measured and fetched get the same time, so a test ages a reading with one argument.
LiveReading live(Source source, double watts, const QDateTime& measured)
{
    LiveReading reading;
    reading.source = source;
    reading.watts = watts;
    reading.measured = measured;
    reading.fetched = measured;
    return reading;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in "_data" fills the table
// for the slot of the same name, which then runs once for each row.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each row. Without it a stored chart style or closed group
    // would reach the next test, and chartStylePickerStoresTheChoice could not count on starting
    // at "Linien".
    void init() { TestSupport::useFreshHome(); }

    // The window is never shown here, so size() is what its construction set, before a window
    // manager can change it.
    void windowIsTheMainOne()
    {
        StoreFixture f;
        MainWindow window(f.store);
        QCOMPARE(window.objectName(), QStringLiteral("main"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Enlumo"));
        QCOMPARE(window.minimumSize(), QSize(900, 600));
        QCOMPARE(window.size(), QSize(1380, 940));
    }

    // "page" is the raw value of the page that must be shown, "title" the menu text as drawn; the
    // two differ in every row. The settings command and page 6 lead to the same page under
    // different keys. Qt Test turns the plain literals into QString from UTF-8, so umlauts are
    // fine here.
    void commandsAskForTheirPages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("settings") << "commandSettings" << QKeySequence(Qt::CTRL | Qt::Key_Comma)
                                  << "Betrieb & Erinnerungen"
                                  << "Einstellungen";
        QTest::newRow("1") << "commandPage1" << QKeySequence(Qt::CTRL | Qt::Key_1) << "Mein Dashboard"
                           << "Dashboard";
        QTest::newRow("2") << "commandPage2" << QKeySequence(Qt::CTRL | Qt::Key_2) << "Überblick"
                           << "Verlauf";
        QTest::newRow("3") << "commandPage3" << QKeySequence(Qt::CTRL | Qt::Key_3) << "Zählerstände"
                           << "Zähler & Kosten";
        QTest::newRow("4") << "commandPage4" << QKeySequence(Qt::CTRL | Qt::Key_4) << "Geräte verwalten"
                           << "Geräte";
        QTest::newRow("5") << "commandPage5" << QKeySequence(Qt::CTRL | Qt::Key_5) << "PV-Startplanung"
                           << "Planung";
        QTest::newRow("6") << "commandPage6" << QKeySequence(Qt::CTRL | Qt::Key_6) << "Betrieb & Erinnerungen"
                           << "Einstellungen";
        QTest::newRow("export") << "commandExport" << QKeySequence(Qt::CTRL | Qt::Key_E) << "Datentabelle"
                                << "Tabelle exportieren";
    }
    void commandsAskForTheirPages()
    {
        QFETCH(QString, name);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, page);
        QFETCH(QString, title);
        StoreFixture f;
        MainWindow window(f.store);
        window.show();
        // A fixed starting page, so the comparison below sees the effect of the command and not
        // the page the window happened to open with.
        window.content()->setPage(Page::live);
        QAction* action = command(window, name);
        QVERIFY(action);
        // The menu draws its title as typed: an "&" of the title is no shortcut marker.
        QCOMPARE(drawnText(action->text(), true), title);
        QCOMPARE(action->shortcut(), keys);
        action->trigger();
        QCOMPARE(shownPage(window), page);
        // The window must have cleared the request by the time trigger() returns. A request left
        // behind would still be pending although its page is already shown.
        QCOMPARE(f.store.navigationRequest(), std::nullopt);
    }

    // trigger() skips Qt's key handling, so this test sends a real key press. Shortcuts of a
    // window fire only while it is active, hence the wait before the key.
    void shortcutReachesTheWindow()
    {
        StoreFixture f;
        MainWindow window(f.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.content()->setPage(Page::live);
        QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(shownPage(window), QStringLiteral("Mein Dashboard"));
    }

    // A focused field uses Ctrl+E and Ctrl+N for its own editing; the window's
    // commands still win.
    void commandsWinOverAFocusedField_data()
    {
        // The key is kept as a plain int in the table and cast back to Qt::Key where it is sent.
        // Both kinds of field are tried with both keys, because each widget class handles key
        // presses in its own way.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("page");
        QTest::newRow("date field, export") << "date" << int(Qt::Key_E) << "Datentabelle";
        QTest::newRow("date field, meter entry") << "date" << int(Qt::Key_N) << "Zählerstände";
        QTest::newRow("line edit, export") << "line" << int(Qt::Key_E) << "Datentabelle";
        QTest::newRow("line edit, meter entry") << "line" << int(Qt::Key_N) << "Zählerstände";
    }
    void commandsWinOverAFocusedField()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(QString, page);
        StoreFixture f;
        f.loadStartData();
        MainWindow window(f.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.content()->setPage(Page::table);
        // The period has to be custom before the start picker is looked up and focused below.
        window.content()->overview().setPeriod(Period::custom);
        // The cast gives both branches one type; QDateEdit* and QLineEdit* have no common type the
        // conditional could pick by itself.
        QWidget* focused =
            field == QStringLiteral("date")
                ? static_cast<QWidget*>(window.findChild<QDateEdit*>(QStringLiteral("startPicker")))
                : window.findChild<QLineEdit*>(QStringLiteral("navigationSearch"));
        QVERIFY(focused);
        focused->setFocus();
        // Focus may arrive only after the event loop has run, so this is polled. If the key went
        // out earlier, the test would not prove that the command wins over the field.
        QTRY_VERIFY(focused->hasFocus());

        // Sent to whatever holds the focus, as a typed key would be, and not to the window
        // directly.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(shownPage(window), page);
        // The shown page alone does not prove that the command did its work. The export's file
        // dialog may open a little later and is polled for; the meter editor must exist as soon as
        // the key press returns.
        if (key == Qt::Key_E)
            QTRY_VERIFY(window.findChild<QFileDialog*>());
        else
            QVERIFY(
                window.content()->currentPage()->findChild<QWidget*>(QStringLiteral("meterReadingEditor")));
    }

    void aClosedGroupStaysClosedOverItsPageAfterARestart()
    {
        StoreFixture f;
        const Page page = Page::live;
        // The group's title is taken from Page::groups(), so the test still holds when the page
        // moves to another group or the group is renamed.
        QString group;
        for (const Page::Group& candidate : Page::groups()) {
            if (candidate.pages.contains(page))
                group = candidate.title;
        }
        // Without Qt::MatchRecursive, findItems looks at top-level items only, so a page with the
        // same text as a group is not found. value(0) gives null when nothing matches.
        const auto groupItem = [&group](const MainWindow& window) {
            const auto* list = window.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
            return list->findItems(group, Qt::MatchExactly).value(0);
        };
        {
            // The block ends the first window's life before the second one is built. That stands
            // in for the restart: same home, same store, new window.
            MainWindow window(f.store);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.content()->setPage(page);
            // Closed after the page is set, since turning to a page may itself touch the group
            // that holds it.
            window.findChild<Sidebar*>()->setExpanded(group, false);
            QVERIFY(!groupItem(window)->isExpanded());
        }
        MainWindow again(f.store);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(shownPage(again), page.rawValue());
        QTreeWidgetItem* closed = groupItem(again);
        QVERIFY(!closed->isExpanded());
        const auto* list = again.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
        // The page stays the current item inside the closed group: selecting it on start must not
        // open the group.
        QVERIFY(list->currentItem());
        QCOMPARE(list->currentItem()->parent(), closed);
        QCOMPARE(list->currentItem()->text(0), page.rawValue());
    }

    void meterEntrySetsTheFlagBeforeTheRequest()
    {
        StoreFixture f;
        MainWindow window(f.store);
        window.show();
        window.content()->setPage(Page::overview);
        // The flag, then the request: the window (connected first) builds the
        // meter page, which takes the flag, before this test sees the request.
        QStringList events;
        // True means the flag was set, false that it was taken. Direct connections are called in
        // the order they were made, so the window's handler runs to its end, including the
        // "taken", before the handler below adds "request".
        connect(&f.store, &EnergyStore::quickMeterEntryChanged, this,
                [&](bool requested) { events << (requested ? "flag" : "taken"); });
        connect(&f.store, &EnergyStore::navigationRequestChanged, this,
                [&](const std::optional<QString>& request) {
                    // An empty optional never equals the text, so clearing the request adds no
                    // event of its own.
                    if (request == QStringLiteral("Zählerstände"))
                        events << "request";
                });
        command(window, QStringLiteral("commandMeterEntry"))->trigger();
        QCOMPARE(events, QStringList({"flag", "taken", "request"}));
        QCOMPARE(shownPage(window), QStringLiteral("Zählerstände"));
        // The meter page took the request: today's entry is open, the flag consumed.
        QVERIFY(window.content()->currentPage()->findChild<QWidget*>(QStringLiteral("meterReadingEditor")));
        QVERIFY(!f.store.quickMeterEntry());
    }

    void refreshCommandAlsoRefreshesLiveValuesWhileFeedsLoad()
    {
        LocalHttpPeer peer;
        StoreFixture f;
        f.network.setSslConfiguration(peer.clientConfiguration());
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        ConnectionSettings settings;
        // Every source gets an address at the local peer, so none of the reads started below goes
        // to a real service. The answers are all 404; only the loading states matter here.
        for (Source source : Source::allCases()) {
            settings.urls.insert(source.rawValue(),
                                 peer.url(QLatin1Char('/') + source.rawValue()).toString());
            peer.serve(QByteArray("/") + source.rawValue().toUtf8(), 404, "", 700);
        }
        ConnectionPreferences::install(settings);
        MainWindow window(f.store);

        // The running load is kept and waited for only further down, so that the refresh command
        // falls into the middle of it.
        auto feeds = f.store.refresh();
        QVERIFY(f.store.loading());
        command(window, QStringLiteral("commandRefresh"))->trigger();
        // The live read has to start within half a second, and the next line checks that the feeds
        // are still loading then. A command that waited for the feeds, or did nothing while they
        // load, would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(f.store.live().loading(), 500);
        QVERIFY(f.store.loading());
        TestSupport::wait(std::move(feeds));
        // Waits for the live read to end as well, so that no request is still open when window,
        // store and peer are destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!f.store.live().loading(), 5000);
    }

    // close() reports success but the object lives on, hidden, and bringToFront() shows the same
    // window again.
    void closingOnlyHidesTheWindow()
    {
        StoreFixture f;
        MainWindow window(f.store);
        window.show();
        QVERIFY(window.close());
        QVERIFY(window.isHidden());
        window.bringToFront();
        QVERIFY(window.isVisible());
    }

    void chartStylePickerStoresTheChoice()
    {
        StoreFixture f;
        MainWindow window(f.store);
        auto* picker = window.findChild<QComboBox*>(QStringLiteral("chartStyle"));
        QCOMPARE(picker->currentText(), QStringLiteral("Linien"));
        // Changing the index from code does not emit activated(), which Qt keeps for choices made
        // by the user, so the next line emits it by hand.
        picker->setCurrentIndex(1);
        emit picker->activated(1);
        QCOMPARE(ChartSettings::presentation(), QStringLiteral("Balken"));
        // A change made elsewhere shows here at once.
        ChartSettings::setPresentation(ChartSettings::lines);
        QCOMPARE(picker->currentText(), QStringLiteral("Linien"));
    }

    // The total is added up before it is rounded: 812.4 + 300.2 = 1112.6 gives "1.113 W", though
    // the rounded lines below it add up to 1112. A missing or outdated plant makes the total
    // incomplete, not smaller; 60 seconds counts as current, 3600 seconds does not.
    void trayMenuLines_data()
    {
        QTest::addColumn<QList<LiveReading>>("readings");
        QTest::addColumn<QStringList>("lines");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime fresh = now.addSecs(-60);
        QTest::newRow("both current")
            << QList<LiveReading>{live(Source::house, 812.4, fresh), live(Source::studio, 300.2, fresh)}
            << QStringList{"PV: 1.113 W", "PV Haus: 812 W", "PV Atelier: 300 W"};
        QTest::newRow("studio too old") << QList<LiveReading>{live(Source::house, 812.4, fresh),
                                                              live(Source::studio, 300.2, now.addSecs(-3600))}
                                        << QStringList{"PV: aktuelle Summe unvollständig", "PV Haus: 812 W",
                                                       "PV Atelier: veraltet / unbekannt"};
        QTest::newRow("nothing read yet")
            << QList<LiveReading>{}
            << QStringList{"PV: aktuelle Summe unvollständig", "PV Haus: veraltet / unbekannt",
                           "PV Atelier: veraltet / unbekannt"};
    }
    // The time is handed in, so the age of a reading is judged against a known moment. The lines
    // are compared in the order total, house, studio.
    void trayMenuLines()
    {
        QFETCH(QList<LiveReading>, readings);
        QFETCH(QStringList, lines);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(QStringList({MenuStatus::pvLine(readings, now),
                              MenuStatus::plantLine(Source::house, readings, now),
                              MenuStatus::plantLine(Source::studio, readings, now)}),
                 lines);
    }

    void trayMenuOpensTheWindowOnTheMeterPage()
    {
        StoreFixture f;
        MainWindow window(f.store);
        // The callback holds the window by reference. The tray is declared after it and so is
        // destroyed first.
        MenuStatus tray(f.store, [&window] { window.bringToFront(); });
        // The first entry is the power text before any value has been set; the second "—" stands
        // for a separator.
        QCOMPARE(
            menuTexts(*tray.menu()),
            QStringList({"PV —", "—", "Enlumo · Hintergrundbetrieb", "PV: aktuelle Summe unvollständig",
                         "Enlumo öffnen", "PV Haus: veraltet / unbekannt", "PV Atelier: veraltet / unbekannt",
                         "Zählerstand erfassen …", "Jetzt aktualisieren", "—",
                         "Misst, solange Enlumo läuft und der Rechner wach ist.", "Enlumo beenden"}));
        f.store.setMenuPowerText(QStringLiteral("PV 1,2 kW"));
        QCOMPARE(tray.menu()->actions().first()->text(), QStringLiteral("PV 1,2 kW"));
        QCOMPARE(tray.trayIcon()->toolTip(), QStringLiteral("PV 1,2 kW"));

        // The window has not been shown yet, so the meter entry must bring it up itself before the
        // page can be seen.
        QVERIFY(window.isHidden());
        tray.menu()->findChild<QAction*>(QStringLiteral("menuMeterEntry"))->trigger();
        QVERIFY(window.isVisible());
        QCOMPARE(shownPage(window), QStringLiteral("Zählerstände"));
        QVERIFY(window.content()->currentPage()->findChild<QWidget*>(QStringLiteral("meterReadingEditor")));
        QVERIFY(!f.store.quickMeterEntry());
        QCOMPARE(f.store.navigationRequest(), std::nullopt);
    }

    // Checks only that the pictures can be saved, not what they show. They go into a folder beside
    // the test program, for a person to look at.
    void screenshots()
    {
        StoreFixture f;
        f.loadStartData();
        MainWindow window(f.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        for (Page page : {Page::overview, Page::sources, Page::help}) {
            window.content()->setPage(page);
            // Gives the page time to lay itself out and draw before it is grabbed.
            QTest::qWait(400);
            // The file is numbered by the page's enum value, which keeps spaces and umlauts of the
            // page names out of the path.
            const QString path = folder + QStringLiteral("/main-window-%1.png").arg(int(Page::Value(page)));
            QVERIFY(window.grab().save(path));
            qInfo("%s", qPrintable(path));
        }
    }
};

// The moc file is included here because the Q_OBJECT class is defined in this .cpp and not in a
// header.
ENLUMO_TEST(MainWindowTest)
#include "tst_MainWindow.moc"
