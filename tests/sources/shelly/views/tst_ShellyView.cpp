/*
 * Runs the whole Shelly page against a store that works on files in a fresh home folder.
 * StoreFixture writes devices and readings through the archive and then opens a store on the same
 * folder. A test loads that store itself or leaves it to the page, then acts through the page's
 * child widgets, which it finds by object name. A clock handed to the page fixes which readings
 * are fresh and where the chart window starts. Loading and saving end asynchronously, so the tests
 * wait for them, with a time limit where they poll, before comparing.
 */
#include "ShellyViewFixtures.h"
#include "platform/AtomicFile.h"
#include "platform/ChartSettings.h"
#include "sources/shelly/ShellyArchive.h"
#include "sources/shelly/ShellyDiscovery.h"
#include "sources/shelly/ShellyStore.h"
#include "sources/shelly/views/ShellyHistoryChart.h"
#include "sources/shelly/views/ShellyReadingView.h"
#include "sources/shelly/views/ShellyView.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/views/Icons.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>

namespace {

using namespace ShellyViewFixtures;
using TestSupport::wait;

// The last value decides the automatic retrieval: the Pro starts with its box checked, the Gen1
// meter starts paused.
const ShellyDevice proDevice{proID, "192.168.1.60", "Werkstatt", "SPEM-003CEBEU", true};
const ShellyDevice gen1Device{gen1ID, "192.168.1.61", "Keller", "SHEM-3", false};

// A data folder as the archive leaves it: two meters, the Pro's newest
// reading and its history, and two channels of the paused Gen1 meter.
struct StoreFixture
{
    // Whole seconds, so that ages such as 3600 and 3601 s meet the edge of the chart window
    // exactly. The history below is computed from base, so base has to be declared before it.
    QDateTime base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    QString root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
    // Pro history: 4000 s and 1000 s before base, and 100 s after it.
    QList<ShellySample> history{pro(base.addSecs(-4000), 800), pro(base.addSecs(-1000), -250),
                                pro(base.addSecs(100), 40)};
    std::unique_ptr<ShellyStore> store;

    // Without devices the fixture writes nothing. The store is left unloaded in both cases, so a
    // test can choose whether it or the page starts the load.
    explicit StoreFixture(bool withDevices = true)
    {
        if (withDevices) {
            // The archive lives just in this block, so it is gone before the store opens the same
            // folder.
            ShellyArchive archive(root);
            wait(archive.saveDevices({proDevice, gen1Device}));
            ShellySample second = gen1(base.addSecs(-10));
            second.channel = QStringLiteral("emeters:2");
            // The first list is the history, the second the newest reading of each channel. The
            // Gen1 channels appear in the second list alone, which gives them a card each but no
            // chart line.
            wait(archive.record(history, {pro(base.addSecs(-20)), gen1(base.addSecs(-10)), second}));
        }
        store = std::make_unique<ShellyStore>(root);
    }
};

// Names the missing child in the log, because the null pointer alone would not tell which lookup
// failed.
template <typename T = QWidget> T* child(const QObject& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

// The cards follow the order of the saved devices: index 0 is the Pro, index 1 the paused Gen1
// meter.
QList<QFrame*> cards(const ShellyView& page)
{
    return page.findChildren<QFrame*>(QStringLiteral("shellyDeviceCard"));
}

// Adds up the points over the segments, because a gap splits the line into several series. The
// Pro's samples lie 3000 s and 1100 s apart, well over the 180 s that are still joined, so they
// form three series of one point and count as 3. The unchecked cast relies on the line
// presentation that the reset in init brings back.
qsizetype chartPoints(const QWidget& card)
{
    qsizetype points = 0;
    for (const auto* chart : card.findChildren<ShellyHistoryChart*>()) {
        // A channel without power values shows a note and has no chart view to count.
        if (!chart->chartView())
            continue;
        for (QAbstractSeries* series : chart->chartView()->chart()->series())
            if (series->name() != QStringLiteral("Null"))
                points += static_cast<QLineSeries*>(series)->count();
    }
    return points;
}

// QVERIFY leaves just this helper: a failed save marks the test as failed, but the caller carries
// on. The images are not compared with anything.
void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + "/" + name));
}

} // namespace

class ShellyViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Icons::useDesktopTheme(); }
    void init() { ChartSettings::reset(); }

    void startsWithTheFormAndLoadsTheStoreOnce()
    {
        // The store is passed on unloaded and the test never calls load, so the store turning
        // ready below shows that the page started it.
        StoreFixture fixture;
        ShellyView page(*fixture.store);
        // Connecting waits for the load, the rest does not. The load is
        // mostly still under way here, but its jobs may all have ended before
        // the constructor returned.
        QCOMPARE(child<QPushButton>(page, "shellyConnectButton")->isEnabled(), fixture.store->ready());
        QVERIFY(child<QPushButton>(page, "shellyRefreshButton")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return fixture.store->ready(); }, 5000));
        QVERIFY(child<QPushButton>(page, "shellyConnectButton")->isEnabled());

        // The buttons draw their titles as written, with the "&" a plain one.
        const std::pair<const char*, QString> buttons[] = {
            {"shellySearchButton", QStringLiteral("Shelly im Netzwerk suchen")},
            {"shellyConnectButton", QStringLiteral("Prüfen & verbinden")},
            {"shellyRefreshButton", QStringLiteral("Jetzt aktualisieren")}};
        for (const auto& [name, title] : buttons) {
            const QPushButton* button = child<QPushButton>(page, name);
            // Qt takes a single "&" in a button's text as the mark of a shortcut key, so text()
            // need not equal the title. The drawn text is compared instead, while the accessible
            // name has to hold the plain title.
            QCOMPARE(drawnText(button->text(), true), title);
            QCOMPARE(button->accessibleName(), title);
        }
        QCOMPARE(child<QLineEdit>(page, "shellyHost")->text(), ShellyView::defaultTestAddress);
        QCOMPARE(child<QLineEdit>(page, "shellyUsername")->text(), QStringLiteral("admin"));
        QVERIFY(child<QLineEdit>(page, "shellyName")->text().isEmpty());
        QCOMPARE(child<QLineEdit>(page, "shellyPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(page.hours(), 24);
        QCOMPARE(child<QComboBox>(page, "shellyHours")->currentText(), QStringLiteral("24 Stunden"));
        // The page is never shown here, so isVisible would be false for each child. isVisibleTo
        // asks whether the child would appear if the page did, which is false just for hidden
        // parts.
        QVERIFY(!child<QWidget>(page, "shellySearchResults")->isVisibleTo(&page));
        QVERIFY(!child<QWidget>(page, "shellyUsername")->isVisibleTo(&page)); // login group collapsed
        child<QToolButton>(page, "shellyLoginToggle")->click();
        QVERIFY(child<QWidget>(page, "shellyUsername")->isVisibleTo(&page));
    }

    void devicesShowTheirChannelsAndPausedState()
    {
        StoreFixture fixture;
        wait(fixture.store->load());
        // With the clock held at base the readings are 20 s and 10 s old, and they stay fresh
        // however long the test takes.
        ShellyView page(*fixture.store, nullptr, [&] { return fixture.base; });
        QVERIFY(!child<QWidget>(page, "shellyEmptyState")->isVisibleTo(&page));
        const QList<QFrame*> shown = cards(page);
        QCOMPARE(shown.size(), 2);

        QFrame* pro = shown[0];
        QCOMPARE(child<QLabel>(*pro, "shellyDeviceName")->text(), QStringLiteral("Werkstatt"));
        QCOMPARE(child<QLabel>(*pro, "shellyDeviceAddress")->text(),
                 QStringLiteral("192.168.1.60 · SPEM-003CEBEU"));
        QVERIFY(child<QCheckBox>(*pro, "shellyAutomatic")->isChecked());
        QCOMPARE(child<QLabel>(*pro, "shellyPower")->text(), QStringLiteral("-1.234,5 W"));
        // The default span of 24 hours covers the three history samples, including the one 100 s
        // after the clock.
        QCOMPARE(chartPoints(*pro), 3);

        // Paused: fresh readings show no power, and each channel has its card and chart.
        QFrame* gen1 = shown[1];
        QVERIFY(!child<QCheckBox>(*gen1, "shellyAutomatic")->isChecked());
        const auto readings = gen1->findChildren<ShellyReadingView*>();
        QCOMPARE(readings.size(), 2);
        for (const ShellyReadingView* reading : readings) {
            QCOMPARE(child<QLabel>(*reading, "shellyPower")->text(), QStringLiteral("—"));
            QVERIFY(child<QLabel>(*reading, "shellyStatus")->text().contains(" · Pausiert oder veraltet · "));
        }
        QStringList notes;
        for (const QLabel* note : gen1->findChildren<QLabel*>("shellyHistoryEmpty"))
            notes.append(note->text());
        QCOMPARE(notes.size(), 2); // no history recorded for them
    }

    void spanMovesTheStartOfTheWindow_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("hours");
        QTest::addColumn<qsizetype>("points");
        // The oldest sample lies 4000 s before base; the window has no upper bound.
        QTest::newRow("exactly one hour") << 3600 << 0 << qsizetype(3);
        QTest::newRow("one hour and a second") << 3601 << 0 << qsizetype(2);
        QTest::newRow("24 hours") << 3601 << 1 << qsizetype(3);
        QTest::newRow("7 days") << 3601 << 2 << qsizetype(3);
    }

    void spanMovesTheStartOfTheWindow()
    {
        QFETCH(int, offset);
        QFETCH(int, hours);
        QFETCH(qsizetype, points);
        StoreFixture fixture;
        wait(fixture.store->load());
        // Sets the clock so that the oldest sample is offset seconds old. With 3600 the one-hour
        // window starts exactly at that sample and still includes it. With 3601 it starts at base
        // - 3999 s, one second too late for it, and 2 points remain.
        const QDateTime now = fixture.base.addSecs(-4000 + offset);
        ShellyView page(*fixture.store, nullptr, [&] { return now; });
        // A QPointer turns null when the chart is deleted. With a raw pointer, a new chart that
        // happened to get the old address would pass the last comparison.
        const QPointer<ShellyHistoryChart> chart = cards(page)[0]->findChild<ShellyHistoryChart*>();
        // The box starts at index 1, so the 24-hour row leaves the choice as it is, and the other
        // rows change it.
        child<QComboBox>(page, "shellyHours")->setCurrentIndex(hours);
        QCOMPARE(page.hours(), (QList<int>{1, 24, 168}[hours]));
        QCOMPARE(chartPoints(*cards(page)[0]), points);
        // Redrawn in place: the chart tools keep their state.
        QCOMPARE(cards(page)[0]->findChild<ShellyHistoryChart*>(), chart.data());
    }

    void connectingEmptiesOnlyThePassword()
    {
        StoreFixture fixture;
        // The connect button stays disabled until the store is ready, and a click on a disabled
        // button does nothing, so the load has to end first.
        wait(fixture.store->load());
        ShellyView page(*fixture.store);
        QLineEdit* host = child<QLineEdit>(page, "shellyHost");
        host->setText(QStringLiteral("203.0.113.5")); // refused before anything is sent
        child<QLineEdit>(page, "shellyName")->setText(QStringLiteral(" Garage "));
        child<QLineEdit>(page, "shellyUsername")->setText(QStringLiteral("verwalter"));
        child<QLineEdit>(page, "shellyPassword")->setText(QStringLiteral("geheim"));
        child<QPushButton>(page, "shellyConnectButton")->click();

        // The attempt fails, yet the password has to go, while the other fields stay for another
        // try. The test takes the emptied field as the sign that the attempt has ended and reads
        // the message right after.
        QVERIFY(QTest::qWaitFor([&] { return child<QLineEdit>(page, "shellyPassword")->text().isEmpty(); },
                                5000));
        QCOMPARE(host->text(), QStringLiteral("203.0.113.5"));
        // The blanks around the name are still there, so the page leaves the typed text as it was.
        QCOMPARE(child<QLineEdit>(page, "shellyName")->text(), QStringLiteral(" Garage "));
        QCOMPARE(child<QLineEdit>(page, "shellyUsername")->text(), QStringLiteral("verwalter"));
        QLabel* message = child<QLabel>(page, "shellyStoreMessage");
        QVERIFY(message->isVisibleTo(&page));
        QVERIFY(message->text().startsWith(QStringLiteral("Verbindung fehlgeschlagen: ")));
        QVERIFY(message->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The refused device has not joined the two saved ones.
        QCOMPARE(fixture.store->devices().size(), 2);
    }

    void toggleSwitchesAndBusyDisablesTheActions()
    {
        StoreFixture fixture;
        wait(fixture.store->load());
        ShellyView page(*fixture.store);
        QVERIFY(!child<QWidget>(page, "shellyBusy")->isVisibleTo(&page));
        // The archive writes off the GUI thread, so the store is busy
        // meanwhile; the write may have ended before the click returns, so
        // the page is looked at the moment the store turns busy.
        bool locked = false;
        // The watch has to be in place before the click. The flag starts as false and is set
        // inside the callback, so the test also fails if the store never turns busy.
        TestSupport::whenRunning(
            fixture.store.get(), &ShellyStore::busyChanged, [&] { return fixture.store->busy(); },
            [&] {
                const QList<QCheckBox*> toggles = page.findChildren<QCheckBox*>("shellyAutomatic");
                locked = !child<QPushButton>(page, "shellyConnectButton")->isEnabled() &&
                         !child<QPushButton>(page, "shellyRefreshButton")->isEnabled() &&
                         std::none_of(toggles.cbegin(), toggles.cend(),
                                      [](const QCheckBox* toggle) { return toggle->isEnabled(); }) &&
                         child<QWidget>(page, "shellyBusy")->isVisibleTo(&page);
            });
        child<QCheckBox>(*cards(page)[1], "shellyAutomatic")->click();
        QVERIFY(locked);

        QVERIFY(QTest::qWaitFor([&] { return !fixture.store->busy(); }, 5000));
        QVERIFY(fixture.store->devices()[1].enabled);
        // The store is idle by now, but the page may follow a little later. The card is looked up
        // anew each time, which works whether the page updates the old card or builds another.
        QVERIFY(QTest::qWaitFor(
            [&] { return child<QCheckBox>(*cards(page)[1], "shellyAutomatic")->isChecked(); }, 2000));
        QVERIFY(child<QCheckBox>(*cards(page)[1], "shellyAutomatic")->isEnabled());
        QCOMPARE(child<QLabel>(page, "shellyStoreMessage")->text(),
                 QStringLiteral("Automatischer Abruf aktiviert."));
    }

    void emptyStoreShowsThePanelBesideTheControls()
    {
        StoreFixture fixture(false);
        wait(fixture.store->load());
        ShellyView page(*fixture.store);
        page.resize(900, 1000);
        QVERIFY(cards(page).isEmpty());
        QVERIFY(child<QWidget>(page, "shellyEmptyState")->isVisibleTo(&page));
        // The panel appears beside the controls and does not replace them, because the first
        // device is added through them.
        for (const char* name :
             {"shellySearchButton", "shellyConnectButton", "shellyHours", "shellyRefreshButton"})
            QVERIFY2(child<QWidget>(page, name)->isVisibleTo(&page), name);
        QVERIFY(!child<QWidget>(page, "shellyStoreMessage")->isVisibleTo(&page));
        saveScreenshot(&page, "shelly-empty.png");
    }

    void unreadableFilesDisableTheStoreActions()
    {
        StoreFixture fixture(false);
        QVERIFY(QDir().mkpath(fixture.root + "/Shelly"));
        // The broken JSON has to be in place before the page starts the load. The store still
        // turns ready but not writable, so the buttons are disabled for a reason other than an
        // unfinished load; during a load the refresh button would be enabled.
        AtomicFile::write(fixture.root + "/Shelly/devices.json", "{kaputt", AtomicFile::Backup::None);
        ShellyView page(*fixture.store);
        QVERIFY(QTest::qWaitFor([&] { return fixture.store->ready(); }, 5000));
        QVERIFY(!fixture.store->writable());
        QVERIFY(!child<QPushButton>(page, "shellyConnectButton")->isEnabled());
        QVERIFY(!child<QPushButton>(page, "shellyRefreshButton")->isEnabled());
        QVERIFY(child<QLabel>(page, "shellyStoreMessage")->isVisibleTo(&page));
    }

    void screenshots()
    {
        StoreFixture fixture;
        wait(fixture.store->load());
        ShellyView page(*fixture.store, nullptr, [&] { return fixture.base; });
        page.resize(1000, 900);
        page.show();
        // The viewport's width is read below, so the page has to be on screen and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        saveScreenshot(&page, "shelly.png");
        // Gives the content its full preferred height at the width of the viewport, so the image
        // also takes in what would otherwise have to be scrolled to.
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "shelly-full.png");
        // The open page redraws its charts as bars. This comes last because the setting stays
        // until init resets it.
        ChartSettings::setPresentation(ChartSettings::bars);
        saveScreenshot(page.widget(), "shelly-bars.png");
    }
};

ENLUMO_TEST(ShellyViewTest)
#include "tst_ShellyView.moc"
