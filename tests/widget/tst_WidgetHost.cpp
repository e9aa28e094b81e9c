/*
 * Runs the widget host with real windows, a hand-driven clock and settings in a fresh home. The
 * tests follow a widget's life: the catalogue says which kinds and sizes exist, add() or the
 * window's menu places one, its place is stored and restored by a later host, and removing the
 * last one emits emptied. Others put damaged settings or a FIFO in the host's way, or replace the
 * reload marker and wait for the placed widgets to read again.
 */
#include "ManualClock.h"
#include "SnapshotFiles.h"
#include "platform/AtomicFile.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "widget/Placements.h"
#include "widget/ReloadWatcher.h"
#include "widget/WidgetSchedule.h"
#include "widget/views/WidgetHost.h"
#include "widget/views/WidgetView.h"
#include "widget/views/WidgetWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

// The catalogue, the placed windows and what survives a restart.
class WidgetHostTest : public QObject
{
    Q_OBJECT

    const QDateTime m_start = SnapshotFiles::at("2025-03-14T12:00:00Z");

private slots:
    // Placements and snapshots both live under the home, so each test starts with no widgets and
    // no data.
    void init() { TestSupport::useFreshHome(); }

    void theCatalogueListsTheFiveWidgetsInOrder()
    {
        using enum WidgetFamily;
        const QList<WidgetKind>& kinds = WidgetCatalogue::all();
        QStringList names;
        QStringList displayNames;
        for (const WidgetKind& kind : kinds) {
            names << kind.kind;
            displayNames << kind.displayName;
        }
        // The order matters beyond this test: the add menu below lists the kinds in the same
        // sequence.
        QCOMPARE(names, (QStringList{"EnlumoEnergy", "EnlumoPVHistory", "EnlumoSolarCharging",
                                     "EnlumoMeterBuffer", "EnlumoSourcePower"}));
        QCOMPARE(displayNames, (QStringList{"Enlumo Energie", "Enlumo PV-Verlauf", "Enlumo Sonne & Ladungen",
                                            "Enlumo Ablesepuffer", "Enlumo Leistung je Quelle"}));
        QCOMPARE(kinds[0].families, (QList{small, medium}));
        QCOMPARE(kinds[1].families, (QList{medium, large}));
        QCOMPARE(kinds[2].families, (QList{medium, large}));
        QCOMPARE(kinds[3].families, (QList{small, medium}));
        QCOMPARE(kinds[4].families, (QList{medium, large}));
        QCOMPARE(kinds[0].description,
                 QStringLiteral(
                     "PV-Ertrag, aktuelle Leistung und Puffer zur Ablesung. Aktualisierung nach Zeitplan."));
        QCOMPARE(kinds[4].description,
                 QStringLiteral("Aktuelle Leistung der stärksten Messpunkte (PV, Wallboxen, "
                                "Shelly, Steckdosen). Veraltete Werte sind grau."));
    }

    void theMenuOffersEveryKindInItsSizesAndRemoval()
    {
        ManualClock clock(m_start);
        // The second argument is what a tap calls; it stays empty here because nothing is tapped.
        WidgetHost host(clock, {});
        WidgetWindow* window = host.add(QStringLiteral("EnlumoEnergy"), WidgetFamily::small);
        QVERIFY(window);
        QMenu* menu = window->buildMenu();
        QStringList offered;
        for (QAction* action : menu->findChild<QMenu*>(QStringLiteral("addMenu"))->actions())
            offered << action->objectName();
        // Five kinds in two sizes each give ten actions, named kind-size, so an action can be
        // found without its visible text.
        QCOMPARE(offered, (QStringList{"EnlumoEnergy-small", "EnlumoEnergy-medium", "EnlumoPVHistory-medium",
                                       "EnlumoPVHistory-large", "EnlumoSolarCharging-medium",
                                       "EnlumoSolarCharging-large", "EnlumoMeterBuffer-small",
                                       "EnlumoMeterBuffer-medium", "EnlumoSourcePower-medium",
                                       "EnlumoSourcePower-large"}));
        // Triggering the action places the widget before the call returns, so the new window can
        // be checked at once, behind the first.
        menu->findChild<QAction*>(QStringLiteral("EnlumoSourcePower-large"))->trigger();
        QCOMPARE(host.windows().size(), 2);
        QCOMPARE(host.windows()[1]->size(), WidgetCatalogue::size(WidgetFamily::large));
        // Until its chart exists, a chart widget shows its empty text.
        QCOMPARE(host.windows()[1]->view()->findChild<QLabel*>(QStringLiteral("emptyText"))->text(),
                 QStringLiteral("Enlumo öffnen, um Messpunkte bereitzustellen."));

        QSignalSpy emptied(&host, &WidgetHost::emptied);
        // The menu belongs to the first window, so the energy widget goes and the source power
        // widget stays. As one is left, emptied must not fire yet.
        menu->findChild<QAction*>(QStringLiteral("remove"))->trigger();
        QCOMPARE(host.windows().size(), 1);
        QCOMPARE(host.placements()[0].kind, QStringLiteral("EnlumoSourcePower"));
        QCOMPARE(emptied.size(), 0);
        host.remove(host.windows()[0]);
        QCOMPARE(emptied.size(), 1);
        // Removal reaches the stored settings too; otherwise the widgets would come back at the
        // next start.
        QVERIFY(Placements::load().isEmpty());
    }

    void aSizeAKindDoesNotComeInIsRefused()
    {
        ManualClock clock(m_start);
        WidgetHost host(clock, {});
        // A refusal is a null pointer, both for a known kind in a size it lacks and for an unknown
        // kind, and leaves no window behind.
        QVERIFY(!host.add(QStringLiteral("EnlumoEnergy"), WidgetFamily::large));
        QVERIFY(!host.add(QStringLiteral("Unbekannt"), WidgetFamily::small));
        QVERIFY(host.windows().isEmpty());
    }

    void placementsSurviveARestart()
    {
        {
            // The inner block destroys the first host before the second is made, so all the second
            // knows comes from the settings file.
            ManualClock clock(m_start);
            WidgetHost host(clock, {});
            host.add(QStringLiteral("EnlumoEnergy"), WidgetFamily::medium)->move(300, 200);
            host.add(QStringLiteral("EnlumoMeterBuffer"), WidgetFamily::small);
            WidgetWindow* moved = host.add(QStringLiteral("EnlumoEnergy"), WidgetFamily::small);
            moved->move(10, 20);
            // The test emits moved() by hand for this window alone, yet the first window's place
            // at 300, 200 is expected back as well.
            emit moved->moved();
        }
        QSettings ini(Placements::filePath(), QSettings::IniFormat);
        QVERIFY(ini.childGroups().contains(QStringLiteral("EnlumoEnergy")));
        QVERIFY(ini.childGroups().contains(QStringLiteral("EnlumoMeterBuffer")));

        ManualClock clock(m_start);
        WidgetHost host(clock, {});
        host.restore();
        const QList<Placement> placed = host.placements();
        // Restored widgets are grouped by kind: the two energy widgets come first in the order
        // they were added, then the meter buffer that was added between them.
        QCOMPARE(placed.size(), 3);
        QCOMPARE(placed[0],
                 (Placement{QStringLiteral("EnlumoEnergy"), WidgetFamily::medium, QPoint(300, 200)}));
        QCOMPARE(placed[1], (Placement{QStringLiteral("EnlumoEnergy"), WidgetFamily::small, QPoint(10, 20)}));
        // Only the kind is compared, because this window was never moved and the test does not fix
        // its place.
        QCOMPARE(placed[2].kind, QStringLiteral("EnlumoMeterBuffer"));
        QCOMPARE(host.windows()[0]->pos(), QPoint(300, 200));
    }

    void aPlaceOffEveryScreenIsBroughtBack()
    {
        // Saved straight through Placements, since the point lies far left of and below any usual
        // screen.
        Placements::save(
            {Placement{QStringLiteral("EnlumoEnergy"), WidgetFamily::small, QPoint(-5000, 90000)}});
        ManualClock clock(m_start);
        WidgetHost host(clock, {});
        host.restore();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The whole window must lie within the available area, not just a corner of it.
        QVERIFY(area.contains(host.windows()[0]->geometry()));
    }

    void unknownStoredEntriesAreLeftOut()
    {
        {
            // The block ends the QSettings object, which writes its values out before load() reads
            // the file.
            QSettings ini(Placements::filePath(), QSettings::IniFormat);
            // The keys follow the layout of a QSettings array: entries count from 1 and "size"
            // holds their number.
            ini.setValue(QStringLiteral("Fremd/placed/1/family"), QStringLiteral("small"));
            ini.setValue(QStringLiteral("Fremd/placed/size"), 1);
            // The kind is known but does not come in large, so this entry is dropped without
            // taking the next one with it.
            ini.setValue(QStringLiteral("EnlumoEnergy/placed/1/family"), QStringLiteral("large"));
            ini.setValue(QStringLiteral("EnlumoEnergy/placed/2/family"), QStringLiteral("small"));
            // No y is stored, so it reads as 0 and the place becomes 5, 0.
            ini.setValue(QStringLiteral("EnlumoEnergy/placed/2/x"), 5);
            ini.setValue(QStringLiteral("EnlumoEnergy/placed/size"), 2);
        }
        QCOMPARE(Placements::load(),
                 (QList<Placement>{{QStringLiteral("EnlumoEnergy"), WidgetFamily::small, QPoint(5, 0)}}));
    }

    // The program comes up with its empty texts over a FIFO in the shared
    // container, which it never opens for reading and leaves as it is.
    void aFifoInTheContainerIsNotWaitedOn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("snapshot") << "snapshot.json";
        QTest::newRow("reload marker") << "reload-widgets";
    }
    void aFifoInTheContainerIsNotWaitedOn()
    {
        QFETCH(QString, name);
        const QString path = SnapshotFiles::container() + QLatin1Char('/') + name;
        QVERIFY(TestSupport::makeSpecialFile(TestSupport::SpecialFile::Fifo, path));
        // The watch has to be in place before the host is built, or an early open would go
        // unnoticed.
        const TestSupport::FifoWatch watch(path);
        ManualClock clock(m_start);
        WidgetHost host(clock, {});
        WidgetWindow* window = host.add(QStringLiteral("EnlumoEnergy"), WidgetFamily::medium);
        // Opening a FIFO for reading normally blocks until someone opens it for writing, so a
        // plain open here would hang the program as it starts.
        QVERIFY2(!watch.openedForReading(), "the FIFO was opened for reading");
        QVERIFY(window);
        QVERIFY(!host.schedule(window)->entry().snapshot);
        QCOMPARE(window->view()->findChild<QLabel*>(QStringLiteral("emptyText"))->text(),
                 QStringLiteral("Enlumo öffnen, um Messwerte bereitzustellen."));
        // The entry is still a FIFO afterwards, so it was neither deleted nor replaced by a
        // regular file.
        QCOMPARE(TestSupport::entryType(path), mode_t(S_IFIFO));
    }

    // A tap opens the application; the marker's replacement re-reads every
    // placed widget at once, without waiting for its reload date.
    void tapsOpenAndTheMarkerRereadsEveryWidget()
    {
        ManualClock clock(m_start);
        int opened = 0;
        WidgetHost host(clock, [&opened] { ++opened; });
        WidgetWindow* energy = host.add(QStringLiteral("EnlumoEnergy"), WidgetFamily::small);
        WidgetWindow* buffer = host.add(QStringLiteral("EnlumoMeterBuffer"), WidgetFamily::small);
        // Proves that the widgets start without data, so the snapshot found later must come from a
        // new read.
        QVERIFY(!host.schedule(energy)->entry().snapshot);

        QTest::mouseClick(energy, Qt::LeftButton);
        QCOMPARE(opened, 1);

        SnapshotFiles::write(SnapshotFiles::full(m_start));
        // 60 s is short of both the second entry at 180 s and the reload at 900 s, so no timer can
        // cause the read that follows.
        clock.advance(60);
        AtomicFile::write(Paths::groupContainer() + QStringLiteral("/reload-widgets"),
                          "2025-03-14T12:01:00.000Z");
        // The change notice arrives through the event loop in real time while the manual clock
        // stands still. That is why the test waits up to 10 s and can still expect the entry's
        // date to be exactly 60 s after the start.
        QTRY_VERIFY_WITH_TIMEOUT(host.schedule(energy)->entry().snapshot.has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(host.schedule(buffer)->entry().snapshot.has_value(), 10000);
        QCOMPARE(host.schedule(energy)->entry().date, m_start.addSecs(60));
        QCOMPARE(energy->view()->findChild<QLabel*>(QStringLiteral("power"))->text(),
                 QStringLiteral("2.500 W"));
    }
};

ENLUMO_TEST(WidgetHostTest)
#include "tst_WidgetHost.moc"
