/*
 * Exercises the Matter cards and the Matter page as widgets over a store that talks to a scripted
 * backend, so no device is involved. A case writes its files through the fixture, opens the store,
 * builds the widget and reads the outcome from child widgets looked up by object name. Starting
 * the controller has to follow opening, because it uses the store that opening creates. Store work
 * finishes asynchronously, so its results are polled with a limit of 30 seconds.
 */
#include "sources/matter/EngineFixture.h"
#include "sources/matter/MatterStore.h"
#include "sources/matter/views/MatterCards.h"
#include "sources/matter/views/MatterView.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// mkpath also succeeds when the folder exists, so several cases can call this. By default a failed
// QVERIFY returns from this helper alone: the case is marked as failed, but its remaining lines
// still run.
void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name));
}

// A store over the scripted backend with the files the case writes first.
struct PageFixture
{
    // Members are destroyed in reverse order, so the store goes before the backend, folder and
    // clock it was built from. Keep this one first.
    EngineFixture files;
    std::unique_ptr<MatterStore> store;

    // The count must match the nodes the case wrote. A count of 0 says nothing about whether the
    // files have been read, so cases with an endpoint wait for that separately.
    void open(int expectedNodes = 0)
    {
        store = std::make_unique<MatterStore>(
            nullptr, MatterEngine::Options{files.backend.maker(), files.folder, files.timing, {}});
        // On a timeout the macro records the failure and returns from the lambda, which does not
        // stop the calling case.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(int(store->nodes().size()), expectedNodes, 30000); }();
    }
    // Has to run before open(), which makes the store that loads the file. Without watts the power
    // stays unset, and the exported energy is left unset in either case. ageSeconds dates the
    // readings back from the fixture's clock.
    void withEndpoint(std::optional<double> watts, qint64 ageSeconds = 0)
    {
        MatterEndpoint endpoint(4660, 1, {144, 145});
        if (watts)
            endpoint.watts = MatterValue{*watts, files.timing->now().addSecs(-ageSeconds)};
        endpoint.importedKWh = MatterValue{1234.5678, files.timing->now().addSecs(-ageSeconds)};
        files.writeFile(QStringLiteral("latest.json"), MatterFiles::encodeEndpoints({endpoint}));
    }
    void startController()
    {
        // The script is changed before the start, so the controller finds the fabric already
        // there.
        files.backend.edit([](ScriptedMatter::Script& script) { script.fabrics = QList<std::uint64_t>{1}; });
        store->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(store->running(), 30000); }();
    }
};

// A missing widget aborts the whole test program through qFatal, so callers can use the result
// without a null check.
template <typename W> W* find(QWidget& root, const char* name)
{
    W* widget = root.findChild<W*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s", name);
    return widget;
}

} // namespace

// Each case builds its own PageFixture, so no store, script or clock carries over from one to the
// next.
class MatterPageTest : public QObject
{
    Q_OBJECT

private slots:
    void cardsShowFreshnessAndSign()
    {
        PageFixture f;
        f.files.writeTrust(60);
        f.withEndpoint(-1500.25);
        f.open();
        // open() was content with zero nodes, so the endpoint needs its own wait before the cards
        // are built.
        QTRY_COMPARE_WITH_TIMEOUT(f.store->endpoints().size(), 1, 30000);
        // The cards ask this function for the time, which lets the case age a reading by moving
        // the fixture's clock.
        MatterCards cards(*f.store, nullptr, [&] { return f.files.timing->now(); });
        // Stopped: nothing is fresh.
        QLabel* power = find<QLabel>(cards, "matterPower");
        // 1500.25 is exact in binary, so this pins how a tie rounds: away from zero to 1.500,3 and
        // not to the even 1.500,2.
        QCOMPARE(power->text(), QStringLiteral("-1.500,3 W"));
        QVERIFY(find<QLabel>(cards, "matterPowerReceived")
                    ->text()
                    .endsWith(QStringLiteral(" · veraltet / Controller gestoppt")));
        QCOMPARE(find<QLabel>(cards, "matterImported")->text(), QStringLiteral("1.234,568 kWh"));
        QCOMPARE(find<QLabel>(cards, "matterExported")->text(), QStringLiteral("—"));
        // No exported energy was written, and a missing reading must show a dash with a reason,
        // not a zero.
        QCOMPARE(find<QLabel>(cards, "matterExportedReceived")->text(),
                 QStringLiteral("Kein Messwert oder Attribut nicht unterstützt"));
        QCOMPARE(find<QLabel>(cards, "matterCardTitle")->text(), QStringLiteral("Gerät 4660 · Messpunkt 1"));

        f.startController();
        // The label is looked up again on each poll, so the check holds even if a redraw replaces
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(
            !find<QLabel>(cards, "matterPowerReceived")->text().contains(QStringLiteral("veraltet")), 30000);
        // Negative power is generation.
        QCOMPARE(find<QLabel>(cards, "matterPower")->palette().color(QPalette::WindowText),
                 EnergyPalette::generation());
        saveScreenshot(&cards, QStringLiteral("matter-cards.png"));

        // 200 s later the next redraw greys the value out.
        f.files.timing->setNow(f.files.timing->now().addSecs(200));
        cards.redraw();
        QVERIFY(find<QLabel>(cards, "matterPowerReceived")
                    ->text()
                    .endsWith(QStringLiteral(" · veraltet / Controller gestoppt")));
        // The controller is still running here, so age alone must bring the mark back and take the
        // generation colour away.
        QVERIFY(find<QLabel>(cards, "matterPower")->palette().color(QPalette::WindowText) !=
                EnergyPalette::generation());
    }

    // With an empty folder, loading certificates is the one enabled button among those checked.
    // The later cases show start enabled with trust files, a node and an identity in place, and
    // export enabled with an endpoint.
    void controlsFollowTheStore()
    {
        PageFixture f;
        f.open();
        MatterView page(*f.store);
        page.resize(900, 1400);
        QCOMPARE(find<QLabel>(page, "matterTrustLine")->text(),
                 QStringLiteral("Noch keine CSA-Zertifikate geladen"));
        QVERIFY(!find<QPushButton>(page, "matterStart")->isEnabled());
        QVERIFY(find<QPushButton>(page, "matterLoadTrust")->isEnabled());
        QVERIFY(!find<QPushButton>(page, "matterStop")->isEnabled());
        QVERIFY(!find<QPushButton>(page, "matterExport")->isEnabled());
        QVERIFY(!find<QPushButton>(page, "matterReconnect")->isEnabled());
        // The page is never shown here, so isVisible() would be false for its children.
        // isVisibleTo() asks whether the label would appear together with the page.
        QVERIFY(find<QLabel>(page, "matterNoNodes")->isVisibleTo(&page));
        QCOMPARE(find<QLabel>(page, "matterStatusLine")->text(),
                 QStringLiteral("Controller noch nicht gestartet"));
        saveScreenshot(&page, QStringLiteral("matter-empty.png"));
    }

    // The button rows start where their group's text starts.
    void buttonRowsStandAtTheLeadingEdge()
    {
        PageFixture f;
        f.open();
        MatterView page(*f.store);
        page.resize(1100, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The widgets may have different parents, so their own x values do not compare; mapTo
        // brings both into page coordinates.
        const auto left = [&page](const char* name) {
            return find<QWidget>(page, name)->mapTo(&page, QPoint(0, 0)).x();
        };
        QCOMPARE(left("matterLoadTrust"), left("matterControllerText"));
        QCOMPARE(left("matterPair"), left("matterPairingText"));
    }

    void pairingFormAndNodes()
    {
        PageFixture f;
        f.files.writeTrust(60);
        f.files.writeNodes(
            {MatterNode{72057593769492479ull, QStringLiteral("Waschmaschine"), EngineFixture::start}});
        f.files.storeIdentity();
        f.open(1);
        MatterView page(*f.store);
        page.resize(900, 1600);
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(page, "matterTrustLine")
                                     ->text()
                                     .startsWith(QStringLiteral("2 Zertifikate · Stand ")),
                                 30000);
        QVERIFY(find<QPushButton>(page, "matterStart")->isEnabled());
        // Only the first two words are compared. The number is odd and above 2^53, so a detour
        // through a double would change it.
        QCOMPARE(find<QLabel>(page, "matterNodeLine")->text().section(u' ', 0, 1),
                 QStringLiteral("Node 72057593769492479"));
        QVERIFY(find<QLabel>(page, "matterNodeUnmeasured")
                    ->text()
                    .startsWith(QStringLiteral("Noch keine bestätigten Energie-Messpunkte.")));

        f.startController();
        auto* pair = find<QPushButton>(page, "matterPair");
        auto* name = find<QLineEdit>(page, "matterName");
        auto* code = find<QLineEdit>(page, "matterCode");
        auto* consent = find<QCheckBox>(page, "matterConfirmed");
        name->setText(QStringLiteral("Trockner"));
        // Name and consent are given, so the blank code alone must keep the button disabled.
        code->setText(QStringLiteral(" \n "));
        consent->setChecked(true);
        QVERIFY(!pair->isEnabled());
        code->setText(QStringLiteral("34970112332"));
        QVERIFY(pair->isEnabled());
        consent->setChecked(false);
        QVERIFY(!pair->isEnabled());
        consent->setChecked(true);
        pair->click();
        // Nothing is awaited after the click, so the page has to clear the code and the consent at
        // once, while the name stays.
        QCOMPARE(code->text(), QString());
        QVERIFY(!consent->isChecked());
        QCOMPARE(name->text(), QStringLiteral("Trockner"));
        QVERIFY(!name->isEnabled() && !code->isEnabled() && !consent->isEnabled());
        QVERIFY(find<QPushButton>(page, "matterCancel")->isVisibleTo(&page));
        QVERIFY(!find<QPushButton>(page, "matterStop")->isEnabled());
        // One node came from the file, so a second one means that the pairing went through.
        QTRY_COMPARE_WITH_TIMEOUT(f.store->nodes().size(), 2, 30000);
        saveScreenshot(&page, QStringLiteral("matter-pairing.png"));
    }

    void exportNameAndFile()
    {
        PageFixture f;
        f.withEndpoint(12.5);
        f.open();
        QTRY_COMPARE_WITH_TIMEOUT(f.store->endpoints().size(), 1, 30000);
        // 23:30 UTC on 14 December is already the 15th in Brussels.
        MatterView page(*f.store, nullptr,
                        [] { return QDateTime(QDate(2026, 12, 14), QTime(23, 30), Qt::UTC); });
        QCOMPARE(page.exportName(), QStringLiteral("Enlumo-Matter-2026-12-15"));
        QVERIFY(find<QPushButton>(page, "matterExport")->isEnabled());
        const QString path = f.files.data.path() + QStringLiteral("/export.csv");
        // The success message tells when the file is complete, so it is awaited before the file is
        // opened.
        page.exportTo(path);
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(page, "matterExportMessage")->text(),
                                  QStringLiteral("Messwerte exportiert."), 30000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The first three bytes are the UTF-8 byte order mark. The N that follows is no hex digit,
        // so it ends the last escape.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFNode;Endpoint;W;"));
        // The file uses a decimal point and six places, unlike the German format on the cards.
        QVERIFY(bytes.contains("\n4660;1;12.500000;"));
    }
};

ENLUMO_TEST(MatterPageTest)
#include "tst_MatterPage.moc"
