/*
 * Tests the Tapo page through its widgets: which controls are enabled in which state, how messages
 * follow the store, and what an export writes. Controls gathers the widgets by object name, and
 * its enabled() turns their state into one list to compare. Clicks start work in the store that
 * ends later, so the tests wait for busy() to drop before they read the outcome. An export takes
 * two steps, with the button opening a file dialog and exportTo() answering it.
 */
#include "TapoViewFixture.h"
#include "sources/tapo/TapoMeterRules.h"
#include "sources/tapo/views/TapoCards.h"
#include "sources/tapo/views/TapoView.h"
#include "support/FileSizeLimit.h"
#include "support/TestRegistry.h"
#include "ui/CSVDocument.h"
#include "ui/views/EmptyState.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

using namespace TapoViewFixture;
using TestSupport::wait;
namespace Netns = TestSupport::Netns;

// 00:30 in Brussels on 2 March, still 1 March in UTC.
const QDateTime lateEvening(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC);

// Looks the widgets up once and keeps plain pointers. They belong to the page and must not be used
// after it is gone.
struct Controls
{
    QWidget* accountRow;
    QPushButton* save;
    QPushButton* search;
    QLineEdit* host;
    QPushButton* check;
    QProgressBar* busy;
    QPushButton* cancel;
    QCheckBox* automatic;
    QPushButton* refresh;
    QPushButton* csv;

    explicit Controls(const TapoView& page)
        : accountRow(child(page, "tapoAccountRow")), save(child<QPushButton>(page, "tapoSaveAccount")),
          search(child<QPushButton>(page, "tapoSearch")), host(child<QLineEdit>(page, "tapoHost")),
          check(child<QPushButton>(page, "tapoCheckHost")), busy(child<QProgressBar>(page, "tapoBusy")),
          cancel(child<QPushButton>(page, "tapoCancel")), automatic(child<QCheckBox>(page, "tapoAutomatic")),
          refresh(child<QPushButton>(page, "tapoRefresh")), csv(child<QPushButton>(page, "tapoExport"))
    {
    }
    // Enabled controls, by name, for one comparison.
    QStringList enabled() const
    {
        // The names come in the order of the list below, not in the order of the layout, so
        // expected lists have to follow it. The host field, the progress bar and the cancel button
        // are not in it and are checked separately.
        QStringList names;
        for (QWidget* widget :
             std::initializer_list<QWidget*>{accountRow, save, search, check, automatic, refresh, csv})
            if (widget->isEnabled())
                names.append(widget->objectName());
        return names;
    }
};

QString text(const TapoView& page, const char* name)
{
    return child<QLabel>(page, QLatin1String(name))->text();
}

// Searches from the page's window and returns null while no dialog is open.
QFileDialog* dialog(const TapoView& page)
{
    return page.window()->findChild<QFileDialog*>(QStringLiteral("tapoCsvDialog"));
}

// Chooses the file in the open dialog and waits for the outcome's line.
void exportTo(TapoView& page, const QString& path)
{
    // Sends the dialog's signal directly, as if a file had been chosen, and then closes the dialog
    // with reject, since nobody accepts it. The outcome is recognised by a changed message, so two
    // exports in a row that end with the same text would run into the timeout.
    QFileDialog* open = dialog(page);
    QVERIFY(open);
    const QString before = page.exportMessage();
    emit open->fileSelected(path);
    QMetaObject::invokeMethod(open, "reject");
    QTRY_VERIFY(page.exportMessage() != before);
}

} // namespace

// The Tapo page over a store with fixture files in a data folder of the
// test's own, its account in a Secret Service of the test's own and its
// checks against a fake plug in the test's network namespace.
class TapoViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!Netns::active())
            QFAIL("runs only through tests/support/in-netns-with-secret-service");
    }

    // The store is deliberately left unloaded here. Showing the page must neither load it nor
    // contact the plug, and the short wait gives anything started by mistake the time to show up.
    void showingThePageStartsNothing()
    {
        FakeTapo fake(Netns::device);
        Fixture f({meter(QString::fromLatin1(FakeTapo::deviceID), fake.host(), "Alt")}, false);
        TapoView page(*f.store);
        page.show();
        QTest::qWait(50);
        QVERIFY(!f.store->ready());
        QVERIFY(fake.exchanges().isEmpty());
        const Controls c(page);
        // Before the load, only the account can be typed.
        f.typeAccount();
        c.host->setText("10.77.0.3");
        // Account and address are complete, so what keeps save, search and check disabled is the
        // missing load. The automatic box needs the account but not the load.
        QCOMPARE(c.enabled(), (QStringList{"tapoAccountRow", "tapoAutomatic"}));
    }

    // Goes through the page of a loaded store without meters, first without an account and then
    // with one typed through the fields. The keystrokes have to arrive in the store, because the
    // buttons follow its state.
    void rowsInOrderWithAnEmptyList()
    {
        Fixture f;
        TapoView page(*f.store);
        page.resize(1000, 1400);
        page.show();
        QCOMPARE(text(page, "tapoTitle"), QStringLiteral("Tapo-Messgeräte"));
        QVERIFY(text(page, "tapoSubtitle").startsWith(QStringLiteral("Lokale Suche und Energiemessung · ")));
        QCOMPARE(text(page, "tapoMessage"),
                 QStringLiteral("Nur bestätigte Tapo-Energiemessgeräte werden angezeigt."));
        // isVisibleTo() asks whether the widget would show whenever the page does, so the answer
        // does not depend on what the window system has made of the page.
        QVERIFY(!child(page, "tapoError")->isVisibleTo(&page));
        QVERIFY(child<EmptyState>(page, "tapoEmptyState")->isVisibleTo(&page));
        QVERIFY(page.cards()->findChildren<QFrame*>("tapoCard").isEmpty());
        QVERIFY(!child(page, "tapoExportMessage")->isVisibleTo(&page));
        QCOMPARE(child<QLineEdit>(page, "tapoPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(page, "tapoHost")->width(), 190);

        const Controls c(page);
        QCOMPARE(c.enabled(), QStringList{"tapoAccountRow"});
        QVERIFY(!c.busy->isVisibleTo(&page));
        QVERIFY(!c.cancel->isVisibleTo(&page));
        // Typing the account enables what needs it; refresh and export need meters.
        QTest::keyClicks(child<QLineEdit>(page, "tapoUsername"), FakeTapo::defaultUsername);
        QTest::keyClicks(child<QLineEdit>(page, "tapoPassword"), FakeTapo::defaultPassword);
        QCOMPARE(f.store->username(), FakeTapo::defaultUsername);
        QCOMPARE(c.enabled(),
                 (QStringList{"tapoAccountRow", "tapoSaveAccount", "tapoSearch", "tapoAutomatic"}));
        saveScreenshot(&page, QStringLiteral("tapo-empty.png"));
    }

    // The check accepts a local address with a blank behind it, but not an octet with a leading
    // zero, a public address or an empty field.
    void addressCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("trailing blank") << "10.77.0.3 " << true;
        QTest::newRow("leading zero") << "10.77.0.03" << false;
        QTest::newRow("public") << "8.8.8.8" << false;
        QTest::newRow("empty") << "" << false;
    }
    void addressCheck()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        FakeTapo fake(Netns::device);
        Fixture f;
        f.typeAccount();
        TapoView page(*f.store);
        const Controls c(page);
        QTest::keyClicks(c.host, typed);
        QCOMPARE(c.check->isEnabled(), enabled);
        // The field itself stays enabled for a rejected address, otherwise it could not be
        // corrected.
        QVERIFY(c.host->isEnabled());
        // Rows with a rejected address end here. The others click and check the address for real.
        if (!enabled)
            return;
        c.check->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 20000);
        // The store got the address without the blank; the field keeps it.
        QCOMPARE(text(page, "tapoMessage"),
                 QStringLiteral("1 Messgeräte bestätigt; 0 Kandidaten ohne bestätigte "
                                "Messwerte oder mit Anmelde-/Verbindungsfehler."));
        QCOMPARE(f.store->devices()[0].host, QStringLiteral("10.77.0.3"));
        QCOMPARE(c.host->text(), typed);
        QVERIFY(!child<EmptyState>(page, "tapoEmptyState")->isVisible());
        QCOMPARE(page.cards()->findChildren<QFrame*>("tapoCard").size(), 1);
    }

    // A user name of blanks counts as no account, even with a password, a valid address and a
    // known meter. The export remains because it needs only meters, and the account row because
    // that is where the name can be corrected.
    void blankUserName()
    {
        Fixture f({meter("a", "10.77.0.3", "Keller")});
        f.store->setUsername(QStringLiteral("   "));
        f.store->setPassword(QStringLiteral("geheim"));
        TapoView page(*f.store);
        const Controls c(page);
        c.host->setText(QStringLiteral("10.77.0.3"));
        QCOMPARE(c.enabled(), (QStringList{"tapoAccountRow", "tapoExport"}));
    }

    void whileASearchRuns()
    {
        FakeTapo fake(Netns::device);
        // Holds the check open for the look at the controls and for the cancel. A quick answer
        // could end the search before either.
        fake.setAnswerDelay(1500);
        Fixture f({meter("a", "10.77.0.4", "Keller")});
        f.typeAccount();
        TapoView page(*f.store);
        page.show();
        const Controls c(page);
        QTest::keyClicks(c.host, "10.77.0.3");
        c.check->click();
        QVERIFY(f.store->scanning());
        QVERIFY(c.busy->isVisible());
        QVERIFY(c.cancel->isVisible());
        QVERIFY(c.host->isEnabled());
        // A search blocks whatever would change the account or start more work on the network. The
        // export stays available, as it only reads the known meter, and so does the automatic
        // setting.
        QCOMPARE(c.enabled(), (QStringList{"tapoAutomatic", "tapoExport"}));
        saveScreenshot(&page, QStringLiteral("tapo-searching.png"));
        c.cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 20000);
        QCOMPARE(text(page, "tapoMessage"),
                 QStringLiteral("Suche abgebrochen; vorhandene Geräte bleiben erhalten."));
        QVERIFY(!c.busy->isVisible());
        QVERIFY(!c.cancel->isVisible());
    }

    void whileARefreshRuns()
    {
        FakeTapo fake(Netns::device);
        fake.setAnswerDelay(500);
        Fixture f({meter(QString::fromLatin1(FakeTapo::deviceID), fake.host(), "Alt")});
        f.typeAccount();
        // Held by a pointer so that the page can be destroyed while the refresh is still running.
        auto page = std::make_unique<TapoView>(*f.store);
        page->show();
        const Controls c(*page);
        c.refresh->click();
        QVERIFY(f.store->busy());
        QVERIFY(c.busy->isVisible());
        // The cancel button belongs to searches. A refresh shows the progress bar but offers no
        // cancel.
        QVERIFY(!c.cancel->isVisible());
        // Leaving the page does not end the refresh.
        page.reset();
        // The controls in c were destroyed with the page, so from here on only the store is asked.
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 20000);
        QCOMPARE(f.store->message(), QStringLiteral("1 von 1 Messgeräten aktualisiert."));
    }

    // Changes go both ways: setting the store moves the check box, and clicking the box sets the
    // store. A failed check then has to bring up the error line.
    void storeLinesFollowTheStore()
    {
        Fixture f;
        TapoView page(*f.store);
        const Controls c(page);
        f.store->setAutomatic(true);
        QVERIFY(c.automatic->isChecked());
        f.typeAccount();
        // This works only after the account has been typed. Without one the box is disabled, and
        // click() on a disabled button does nothing.
        c.automatic->click();
        QVERIFY(!f.store->automatic());
        QCOMPARE(child<QLineEdit>(page, "tapoPassword")->text(), FakeTapo::defaultPassword);
        f.store->scan(QStringLiteral("10.77.0.2")); // nothing listens there
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 20000);
        QVERIFY(child(page, "tapoError")->isVisibleTo(&page));
        QVERIFY(text(page, "tapoError").startsWith(QStringLiteral("Keine Verbindung zum Gerät")));
        // The failed check leaves the last progress line in place, so error and message are
        // visible together.
        QCOMPARE(text(page, "tapoMessage"), QStringLiteral("Prüfe Messfunktion 1/1 · 10.77.0.2"));
    }

    // Exports once with success and once with a write that fails, both to the same path. The page
    // gets a fixed clock, so the suggested file name is known: 23:30 UTC on 1 March is already 2
    // March in local time.
    void exportWritesTheMetersBehindAByteOrderMark()
    {
        const QList<TapoMeter> meters{meter("a", "192.168.1.20", QStringLiteral("Wasch\"küche\"")),
                                      meter("b", "192.168.1.21", QStringLiteral("Keller"))};
        Fixture f(meters);
        TapoView page(*f.store, nullptr, [] { return lateEvening; });
        page.show();
        QPushButton* csv = child<QPushButton>(page, "tapoExport");
        QVERIFY(csv->isEnabled());
        csv->click();
        QVERIFY(dialog(page));
        QCOMPARE(dialog(page)->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                 QStringLiteral("Enlumo-Tapo-2026-03-02.csv"));
        csv->click(); // one dialog at a time
        QCOMPARE(page.window()->findChildren<QFileDialog*>().size(), 1);
        const QString path = TestSupport::sandboxRoot() + QStringLiteral("/tapo.csv");
        exportTo(page, path);
        QCOMPARE(page.exportMessage(), QStringLiteral("Tapo-Messwerte exportiert."));
        QCOMPARE(text(page, "tapoExportMessage"), QStringLiteral("Tapo-Messwerte exportiert."));
        const QByteArray written = AtomicFile::read(path);
        // The three bytes EF BB BF mark the file as UTF-8 and come before the text that the rules
        // build from the store's list.
        QCOMPARE(written, QByteArray("\xEF\xBB\xBF") + TapoMeterRules::csv(f.store->devices()).toUtf8());
        // A quote inside a name is doubled and the whole name is quoted, so Wasch"küche" becomes
        // "Wasch""küche""". Numbers have a decimal comma and three places: 1234.5 is written as
        // 1234,500.
        QVERIFY(written.contains("\"Wasch\"\"küche\"\"\";\"P110\";192.168.1.20;1234,500;1,500;42,000;"));

        // A failed export leaves the file and says why, until the next result.
        QTRY_VERIFY(!dialog(page));
        // The wait above is needed because a click is ignored while a dialog still exists.
        csv->click();
        {
            // The limit holds for this block alone. It has to be lifted before the screenshots
            // below, which write files too.
            const TestSupport::FileSizeLimit limit(50);
            exportTo(page, path);
        }
        QVERIFY(page.exportMessage() != QStringLiteral("Tapo-Messwerte exportiert."));
        QVERIFY(page.exportMessage().contains(QStringLiteral("tapo.csv")));
        // The failed export aimed at the same path, yet the earlier file must still be there byte
        // for byte, neither cut short nor emptied.
        QCOMPARE(AtomicFile::read(path), written);
        saveScreenshot(&page, QStringLiteral("tapo.png"));
        saveScreenshot(page.widget(), QStringLiteral("tapo-full.png"));
    }
};

ENLUMO_TEST(TapoViewTest)
#include "tst_TapoView.moc"
