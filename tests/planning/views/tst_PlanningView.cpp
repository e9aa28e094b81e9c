/*
 * Opens PlanningView pages on a PlanningStore and checks which section a key leads to, how the
 * message line behaves, and how the operation controls reach the shared settings, the autostart
 * entry, the planning file and the reminder. Tests that need a configuration write the file first,
 * load it into the store and only then build the page. Its reminder controls change the store's
 * configuration in memory, and the save button carries that to disk and to the reminder. Saving
 * and reminder status finish later, so those checks poll with a time limit.
 */
#include "planning/PlanningStore.h"
#include "planning/views/OperationSettings.h"
#include "planning/views/PlanningView.h"
#include "platform/AtomicFile.h"
#include "platform/Autostart.h"
#include "platform/ObservedSettings.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "support/Await.h"
#include "support/NotificationServer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimeZone>
#include <memory>

namespace {

// Worked out on each call and not kept, since init() sets up a new home before each test.
QString planningPath()
{
    return Paths::dataDirectory() + QStringLiteral("/planning.json");
}

// The valid fixture file, migrated, with the reminder as given.
void writePlanningFile(bool reminder, int hour, int minute)
{
    // The fixture passes through read() and encoded(), so the file has the form the program writes
    // itself, and only the three reminder values differ from test to test.
    PlanningConfig config =
        PlanningConfig::read(TestSupport::fixture(QStringLiteral("planning/fixtures/planning.json")));
    config.applyConfirmedPlantRatings();
    config.reminderEnabled = reminder;
    config.reminderHour = hour;
    config.reminderMinute = minute;
    AtomicFile::write(planningPath(), config.encoded());
}

// Empty when the file cannot be opened, the same as for an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The view works on the caller's store, so the store has to be declared before the view and
// outlive it. The page is not shown yet; tests that ask for visibility call show() themselves.
std::unique_ptr<PlanningView> page(PlanningStore& store, const QString& key,
                                   const PlanningView::Sections& sections = {})
{
    auto view = std::make_unique<PlanningView>(store, key, sections);
    view->resize(760, 720);
    return view;
}

QLabel* messageLine(QWidget& view)
{
    return view.findChild<QLabel*>(QStringLiteral("planningMessage"));
}

// Returns nothing because QVERIFY leaves the function with a bare return when it fails. The check
// covers saving the picture, not what it looks like.
void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    widget.show();
    // Lets the pending show and layout events run before the widget is grabbed.
    QCoreApplication::processEvents();
    QVERIFY(widget.grab().save(folder + QLatin1Char('/') + name));
}

} // namespace

// Runs on a session bus of its own; a notification server is there only
// while a test starts one.
class PlanningViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function, so planning files, settings and autostart
    // entries are set up anew by the test that needs them.
    void init() { TestSupport::useFreshHome(); }

    // Qt Test pairs this table with headingAndSection() by name and runs that once for each row.
    // The columns are the key handed to the page, the heading expected above it and the section
    // expected below.
    void headingAndSection_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("section");
        // The value operationSettings is a mark that the test branches on. In the other rows this
        // column is the accessible name of the placeholder.
        QTest::newRow("Betrieb") << "Betrieb"
                                 << "Betrieb & Erinnerungen"
                                 << "operationSettings";
        QTest::newRow("Diagnose") << "Diagnose"
                                  << "Systemdiagnose"
                                  << "Systemdiagnose";
        QTest::newRow("Bilanzvergleich") << "Bilanzvergleich"
                                         << "Bilanzvergleich"
                                         << "Bilanzvergleich";
        // The row's name is only a label in the test log; the key is the first value, here the
        // longer "Tarife & Zahlungen".
        QTest::newRow("Tarife") << "Tarife & Zahlungen"
                                << "Tarife & Zahlungen"
                                << "Tarife & Zahlungen";
        // Here the key, the heading and the row's name all differ, so a page that simply repeated
        // its key would fail.
        QTest::newRow("Jahresprognose") << "PV & Jahresprognose"
                                        << "Erzeugung & Zählerszenarien"
                                        << "Erzeugung & Zählerszenarien";
        QTest::newRow("PV-Planung") << "PV-Planung"
                                    << "PV-Startplanung"
                                    << "PV-Startplanung";
        QTest::newRow("Vorgänge") << "Vorgänge"
                                  << "Vorgänge"
                                  << "Vorgänge";
        QTest::newRow("Monatsberichte") << "Monatsberichte"
                                        << "Monatsberichte"
                                        << "Monatsberichte";
        QTest::newRow("Überschussregeln") << "Überschussregeln"
                                          << "Überschussregeln"
                                          << "Überschussregeln";
        // Exact match only: any other key is its own heading over the surplus rules.
        QTest::newRow("unknown") << "Sonstiges"
                                 << "Sonstiges"
                                 << "Überschussregeln";
        // A lower-case first letter is enough to miss the operation page.
        QTest::newRow("case differs") << "betrieb"
                                      << "betrieb"
                                      << "Überschussregeln";
    }
    void headingAndSection()
    {
        QFETCH(QString, key);
        QFETCH(QString, heading);
        QFETCH(QString, section);
        // The store is never loaded: heading and section depend on the key alone.
        PlanningStore store;
        // No sections are handed in, so each key but "Betrieb" is expected to show a placeholder.
        const auto view = page(store, key);
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("planningHeading"))->text(), heading);
        QVERIFY(view->findChild<QLabel*>(QStringLiteral("planningHeading"))->font().bold());
        if (section == QStringLiteral("operationSettings")) {
            QVERIFY(view->findChild<OperationSettings*>());
        } else {
            QVERIFY(!view->findChild<OperationSettings*>());
            QCOMPARE(view->findChild<QWidget*>(QStringLiteral("planningPlaceholder"))->accessibleName(),
                     section);
        }
    }

    void aHandedInSectionIsShownWithTheMessageOnce()
    {
        PlanningStore store;
        // Set before the page exists, so the page has to pick up the present message and not only
        // later changes.
        store.setMessage(QStringLiteral("Planung gespeichert."));
        int built = 0;
        // The section is built by a function that receives its parent widget, which then owns the
        // label. The counter shows how often the page calls it.
        PlanningView::Sections sections{{QStringLiteral("Tarife & Zahlungen"), [&built](QWidget* parent) {
                                             ++built;
                                             auto* section =
                                                 new QLabel(QStringLiteral("Lieferverträge"), parent);
                                             section->setObjectName(QStringLiteral("handedIn"));
                                             return section;
                                         }}};
        const auto view = page(store, QStringLiteral("Tarife & Zahlungen"), sections);
        QCOMPARE(built, 1);
        QVERIFY(view->findChild<QLabel*>(QStringLiteral("handedIn")));
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("planningPlaceholder")));
        // Counts the labels with the message text over the whole page, so a second message line,
        // in the page or in the section, would make it 2.
        int shown = 0;
        for (const QLabel* label : view->findChildren<QLabel*>())
            shown += label->text() == QStringLiteral("Planung gespeichert.") ? 1 : 0;
        QCOMPARE(shown, 1);
    }

    void theMessageLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("visible");
        QTest::newRow("empty") << QString() << false;
        // Only a truly empty message hides the line; a space is not trimmed away.
        QTest::newRow("one space") << QStringLiteral(" ") << true;
        // Twelve repeats are far wider than the 760 pixels of the page, which puts the wrapping to
        // the test.
        QTest::newRow("long")
            << QStringLiteral("Die Planungsdatei konnte nicht gelesen werden. ").repeated(12) << true;
    }
    void theMessageLine()
    {
        QFETCH(QString, message);
        QFETCH(bool, visible);
        PlanningStore store;
        const auto view = page(store, QStringLiteral("Vorgänge"));
        // Shown before the message is set, since a label in a hidden window would count as
        // invisible with any text.
        view->show();
        store.setMessage(message);
        QLabel* line = messageLine(*view);
        QCOMPARE(line->isVisible(), visible);
        QCOMPARE(line->text(), message);
        // A screen reader reads the message itself, also when it changes.
        QCOMPARE(spokenName(line), message);
        QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The text wraps inside the page instead of widening it.
        QVERIFY(line->width() <= view->width());
        // Clearing the message hides the line again, also after it has been visible.
        store.setMessage(QString());
        QVERIFY(!line->isVisible());
    }

    void theLiveToggleWritesTheSharedSetting()
    {
        PlanningStore store;
        const auto view = page(store, QStringLiteral("Betrieb"));
        auto* live = view->findChild<QCheckBox*>(QStringLiteral("liveAutomatic"));
        // Nothing is stored yet, but the box below is checked: a missing value counts as on.
        QVERIFY(!Settings::open()->contains(QStringLiteral("live.automatic")));
        QVERIFY(live->isChecked());
        live->click();
        // Read through newly opened settings, so the value has to have left the checkbox and
        // reached the store of settings.
        QCOMPARE(Settings::open()->value(QStringLiteral("live.automatic")).toBool(), false);
        // A change made elsewhere (the live page) shows here at once.
        ObservedSettings::shared().setValue(QStringLiteral("live.automatic"), true);
        // No events are processed in between, so the change has to reach the checkbox before
        // setValue() returns.
        QVERIFY(live->isChecked());
    }

    void theLoginToggleFollowsTheAutostartEntry()
    {
        // The entry has to be there before the page is built, because the checkbox takes its first
        // state from it.
        Autostart::setEnabled(true, QStringLiteral("/usr/bin/enlumo"));
        PlanningStore store;
        auto view = page(store, QStringLiteral("Betrieb"));
        auto* login = view->findChild<QCheckBox*>(QStringLiteral("startAtLogin"));
        QVERIFY(login->isChecked());
        // Showing the initial value calls nothing.
        QCOMPARE(store.message(), QString());
        login->click();
        // Switching the login start off removes the entry's file; it is not kept in a disabled
        // form.
        QVERIFY(!QFile::exists(Autostart::entryPath()));
        QCOMPARE(store.message(), QStringLiteral("Anmeldeeinstellung geändert."));
        login->click();
        QVERIFY(Autostart::enabled());

        // A new visit reads the entry afresh; the old page's state is gone.
        Autostart::setEnabled(false, QString());
        // The new page is built before the assignment destroys the old one. After this line login
        // points to a deleted widget and must not be used.
        view = page(store, QStringLiteral("Betrieb"));
        QVERIFY(!view->findChild<QCheckBox*>(QStringLiteral("startAtLogin"))->isChecked());
        // Showing an unchecked box must not write the entry either, just as the checked one left
        // the message empty above.
        QVERIFY(!Autostart::enabled());
    }

    void theSteppersStayInTheirRangesAndEditTheConfiguration()
    {
        writePlanningFile(false, 23, 0);
        PlanningStore store;
        // The load runs in the background. Without the wait the page could show the hour from
        // before the file was read.
        TestSupport::wait(store.load());
        const QByteArray before = readFile(planningPath());
        const auto view = page(store, QStringLiteral("Betrieb"));
        auto* hour = view->findChild<QSpinBox*>(QStringLiteral("reminderHour"));
        auto* minute = view->findChild<QSpinBox*>(QStringLiteral("reminderMinute"));
        QCOMPARE(hour->value(), 23);
        // At the upper end a step is ignored: 23 stays 23 and does not wrap round to 0.
        hour->stepUp();
        QCOMPARE(hour->value(), 23);
        // The same at the lower end, where a wrap would give 23.
        hour->setValue(0);
        hour->stepDown();
        QCOMPARE(hour->value(), 0);
        QCOMPARE(minute->value(), 0);
        minute->stepDown();
        QCOMPARE(minute->value(), 0);
        minute->setValue(59);
        minute->stepUp();
        QCOMPARE(minute->value(), 59);
        // Shown without a leading zero.
        QCOMPARE(hour->text(), QStringLiteral("0"));
        view->findChild<QCheckBox*>(QStringLiteral("reminderEnabled"))->click();
        // In memory only: the file and the reminder wait for a save.
        QCOMPARE(store.config().reminderHour, 0);
        QCOMPARE(store.config().reminderMinute, 59);
        QVERIFY(store.config().reminderEnabled);
        QCOMPARE(readFile(planningPath()), before);
        // The box is ticked in memory, yet nothing is scheduled, because the reminder is armed
        // from a save and not from the edit.
        QVERIFY(!store.reminderDue());
    }

    void theBellLineShowsTheReminderStatus()
    {
        writePlanningFile(true, 7, 30);
        PlanningStore store;
        TestSupport::wait(store.load());
        {
            // No notification server on the bus: not allowed.
            const auto view = page(store, QStringLiteral("Betrieb"));
            view->show();
            auto* bell = view->findChild<QWidget*>(QStringLiteral("reminderBell"));
            // Whether notifications are allowed is found out after the page is shown, so the bell
            // is awaited.
            QTRY_VERIFY_WITH_TIMEOUT(bell->isVisible(), 10000);
            QVERIFY(view->findChild<QLabel*>(QStringLiteral("reminderMessage"))
                        ->text()
                        .startsWith(QStringLiteral("Mitteilungen für Enlumo sind deaktiviert.")));
        }
        // Started only after the first page has gone, so that page saw a bus without a server.
        NotificationServer server;
        QVERIFY(server.running());
        const auto view = page(store, QStringLiteral("Betrieb"));
        view->show();
        // The store still holds the refusal from the first page, so an empty message means that
        // the status was asked for again and is now good.
        QTRY_COMPARE_WITH_TIMEOUT(store.reminderMessage(), QString(), 10000);
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("reminderBell"))->isVisible());
    }

    void saveWritesTheFileAndArmsTheReminder()
    {
        // Has to run before the save, as the reminder is armed only where notifications are
        // allowed.
        NotificationServer server;
        QVERIFY(server.running());
        writePlanningFile(false, 8, 0);
        PlanningStore store;
        TestSupport::wait(store.load());
        // The file just loaded has the reminder switched off, so any due time seen later comes
        // from the save.
        QVERIFY(!store.reminderDue());
        const auto view = page(store, QStringLiteral("Betrieb"));
        view->findChild<QCheckBox*>(QStringLiteral("reminderEnabled"))->click();
        view->findChild<QSpinBox*>(QStringLiteral("reminderHour"))->setValue(6);
        view->findChild<QSpinBox*>(QStringLiteral("reminderMinute"))->setValue(45);
        view->findChild<QPushButton*>(QStringLiteral("saveOperation"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(store.reminderDue().has_value(), 10000);
        // The due time is compared as Brussels clock time, so 06:45 is expected whatever time zone
        // the machine is set to.
        QCOMPARE(store.reminderDue()->toTimeZone(QTimeZone("Europe/Brussels")).time(), QTime(6, 45));
        // Read without a further wait: the file has to be written by the time the reminder is
        // armed.
        const PlanningConfig saved = PlanningConfig::read(readFile(planningPath()));
        QVERIFY(saved.reminderEnabled);
        QCOMPARE(saved.reminderHour, 6);
        QCOMPARE(saved.reminderMinute, 45);
    }

    void saveAfterAFailedLoadWritesNothing()
    {
        QDir().mkpath(Paths::dataDirectory());
        // Not valid JSON, so the load fails and the store has no configuration from the file.
        AtomicFile::write(planningPath(), "{ kein JSON");
        PlanningStore store;
        TestSupport::wait(store.load());
        const QString failure = store.message();
        QVERIFY(!failure.isEmpty());
        const auto view = page(store, QStringLiteral("Betrieb"));
        // An edit in memory, so that a save that went ahead would have something different to
        // write.
        view->findChild<QSpinBox*>(QStringLiteral("reminderHour"))->setValue(5);
        view->findChild<QPushButton*>(QStringLiteral("saveOperation"))->click();
        // A refused save never leaves the GUI thread.
        QCoreApplication::processEvents();
        // The unreadable file stays byte for byte as it was; a save would have replaced it with
        // the configuration in memory.
        QCOMPARE(readFile(planningPath()), QByteArray("{ kein JSON"));
        // The reason from the load stays on the page and is not covered by a message about saving.
        QCOMPARE(messageLine(*view)->text(), failure);
    }

    void leavingThePageWhileASaveRunsIsSafe()
    {
        NotificationServer server;
        QVERIFY(server.running());
        // The loaded reminder is at 8:00 and the edit below makes it 9:00, which tells a due time
        // from the load apart from one set by the save.
        writePlanningFile(true, 8, 0);
        PlanningStore store;
        TestSupport::wait(store.load());
        QSignalSpy written(&store, &PlanningStore::messageChanged);
        auto view = page(store, QStringLiteral("Betrieb"));
        view->findChild<QSpinBox*>(QStringLiteral("reminderHour"))->setValue(9);
        view->findChild<QPushButton*>(QStringLiteral("saveOperation"))->click();
        // The page is destroyed right after the click, before the event loop has run again, so the
        // rest of the save has to manage without any of its widgets.
        view.reset();
        // has_value() comes first so that an empty due time is never read. It is not enough alone,
        // since the reminder may already be armed for 8:00 from the load; the time has to become
        // 9:00.
        QTRY_VERIFY_WITH_TIMEOUT(store.reminderDue().has_value() &&
                                     store.reminderDue()->toTimeZone(QTimeZone("Europe/Brussels")).time() ==
                                         QTime(9, 0),
                                 10000);
        QCOMPARE(PlanningConfig::read(readFile(planningPath())).reminderHour, 9);
    }

    void screenshots()
    {
        writePlanningFile(true, 7, 30);
        PlanningStore store;
        TestSupport::wait(store.load());
        store.setMessage(QStringLiteral("Planung gespeichert."));
        const auto operation = page(store, QStringLiteral("Betrieb"));
        screenshot(*operation, QStringLiteral("planning-operation.png"));
        // No section is handed in for this key, so the picture shows the placeholder, with the
        // message line as on the operation page.
        const auto placeholder = page(store, QStringLiteral("Monatsberichte"));
        screenshot(*placeholder, QStringLiteral("planning-placeholder.png"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code is included below it, where the class is known.
ENLUMO_TEST(PlanningViewTest)
#include "tst_PlanningView.moc"
