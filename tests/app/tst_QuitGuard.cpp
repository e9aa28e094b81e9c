#include "app/QuitGuard.h"
#include "core/PersistenceActivity.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int stillRunning = 42;

// Runs the application's loop, asks it to quit as the menu would, and returns
// the loop's exit code: 0 when it quit, stillRunning when it kept running.
int quitRunningApplication()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(stillRunning); });
    giveUp.start(300);
    return QCoreApplication::exec();
}

const QString refusal = QStringLiteral(
    "Beenden abgebrochen: Änderungen werden noch gespeichert. Bitte kurz warten und erneut versuchen.");

} // namespace

class QuitGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhileAWriteRunsAndQuitsAfterIt()
    {
        QuitGuard guard;
        QSignalSpy refused(&guard, &QuitGuard::quitRefused);
        QWidget window;
        window.show();
        {
            PersistenceActivity::Scope billingWrite;
            QCOMPARE(quitRunningApplication(), stillRunning);
            QCOMPARE(guard.message(), refusal);
            QCOMPARE(refused.count(), 1);
            QCOMPARE(refused.at(0).at(0).toString(), refusal);
            // Refused before the application began closing its windows.
            QVERIFY(window.isVisible());

            // The desktop's own quit request is answered as not accepted.
            QEvent desktopQuit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &desktopQuit);
            QVERIFY(!desktopQuit.isAccepted());
            QCOMPARE(refused.count(), 2);
        }
        QCOMPARE(quitRunningApplication(), 0);
        QCOMPARE(refused.count(), 2);
    }
};

ENLUMO_TEST(QuitGuardTest)
#include "tst_QuitGuard.moc"
