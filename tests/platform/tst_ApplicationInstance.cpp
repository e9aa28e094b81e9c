/*
 * Checks that one running instance serves all later starts, for the application and for the widget
 * program. A claim under a second connection name has to reach the object that claimed first,
 * which reports it through a signal caught by a spy. The objects live in one process, so the first
 * must stay in scope while the others claim. Opening by a tap either signals the running instance
 * or starts the given program.
 */
#include "platform/ApplicationInstance.h"
#include "platform/WidgetProgramInstance.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// Runs on a private session bus of its own; each named connection plays one
// process.
class ApplicationInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so no marker file of an earlier test is found.
    void init() { TestSupport::useFreshHome(); }

    void aSecondStartShowsTheFirstAndEnds()
    {
        ApplicationInstance first(nullptr, QStringLiteral("first"));
        QCOMPARE(first.claim(), ApplicationInstance::Claim::owned);
        QSignalSpy shown(&first, &ApplicationInstance::showRequested);

        ApplicationInstance second(nullptr, QStringLiteral("second"));
        QCOMPARE(second.claim(), ApplicationInstance::Claim::alreadyRunning);
        // The second start waits for the answer, so the first has shown its window by then.
        QCOMPARE(shown.size(), 1);
    }

    void aTapAsksTheRunningApplication()
    {
        ApplicationInstance running(nullptr, QStringLiteral("running"));
        QCOMPARE(running.claim(), ApplicationInstance::Claim::owned);
        QSignalSpy shown(&running, &ApplicationInstance::showRequested);
        // The touch command stands in for the application: this file appears only if the program
        // was really started.
        const QString started = TestSupport::sandboxRoot() + QStringLiteral("/started");
        QVERIFY(ApplicationInstance::open(QStandardPaths::findExecutable(QStringLiteral("touch")), {started},
                                          QStringLiteral("tap")));
        // The request may arrive after open has returned, so the test waits up to ten seconds for
        // it. Only then does the missing file show that the running instance was asked instead.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
        QVERIFY(!QFile::exists(started));
    }

    void aTapStartsTheApplicationWhenNoneRuns()
    {
        const QString started = TestSupport::sandboxRoot() + QStringLiteral("/started-anew");
        QVERIFY(ApplicationInstance::open(QStandardPaths::findExecutable(QStringLiteral("touch")), {started},
                                          QStringLiteral("tap-alone")));
        // The program runs as a process of its own, so its file may appear only after open has
        // returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    }

    // A later start of the widget program hands its widget to the running one.
    void aSecondWidgetProgramHandsOverItsWidget()
    {
        WidgetProgramInstance running(nullptr, QStringLiteral("widgets"));
        QVERIFY(running.claim());
        QSignalSpy added(&running, &WidgetProgramInstance::addRequested);
        WidgetProgramInstance later(nullptr, QStringLiteral("later"));
        QVERIFY(!later.claim(QStringLiteral("EnlumoPVHistory"), QStringLiteral("large")));
        // Compared without waiting: the widget must have been handed over by the time the refused
        // claim returns.
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0], (QVariantList{QStringLiteral("EnlumoPVHistory"), QStringLiteral("large")}));
        // A claim without a widget is refused as well but hands over nothing, so the count stays
        // at 1.
        WidgetProgramInstance plain(nullptr, QStringLiteral("plain"));
        QVERIFY(!plain.claim());
        QCOMPARE(added.size(), 1);
    }
};

ENLUMO_TEST(ApplicationInstanceTest)
#include "tst_ApplicationInstance.moc"
