/*
 * Checks that several callers of run() share a single execution of its steps and its outcome. A
 * Gate signal keeps the steps suspended, so the tests can look at the state in between, add
 * callers or destroy the owner before letting them finish. Success and failure are both final:
 * later calls get the stored outcome at once.
 */
#include "platform/AppError.h"
#include "platform/RunOnce.h"
#include "support/Await.h"
#include "support/TestRegistry.h"

#include <QObject>
#include <QTest>
#include <memory>
#include <qcoro/qcorosignal.h>

// Holds the steps of a run until the test opens it.
class Gate : public QObject
{
    Q_OBJECT

signals:
    void opened();
};

class RunOnceTest : public QObject
{
    Q_OBJECT

private slots:
    void laterCallersShareTheOneRun()
    {
        RunOnce once;
        Gate gate;
        int runs = 0;
        bool stepsEnded = false;
        // The coroutine reaches its captures through the lambda object, so the lambda must live
        // until the steps have ended. Here it is a local that outlasts them.
        const auto steps = [&]() -> QCoro::Task<> {
            ++runs;
            co_await qCoro(&gate, &Gate::opened);
            stepsEnded = true;
        };

        QCoro::Task<> first = once.run(steps);
        QCoro::Task<> second = once.run(steps);
        // The steps start within the first run() call, up to the gate, before anyone awaits the
        // task; the second call does not start them again.
        QCOMPARE(runs, 1);
        QVERIFY(once.started());
        QVERIFY(!once.finished());
        QVERIFY(!second.isReady());

        bool secondSawTheSteps = false;
        const auto awaitSecond = [&]() -> QCoro::Task<> {
            co_await second;
            // Copies the flag at the moment the second caller resumes, so a wake-up before the end
            // of the steps would leave it false.
            secondSawTheSteps = stepsEnded;
        };
        // Must be suspended on the second task before the gate opens, otherwise the order of
        // waking would go untested.
        QCoro::Task<> waiting = awaitSecond();
        emit gate.opened();
        QTRY_VERIFY(first.isReady() && waiting.isReady());
        QVERIFY(secondSawTheSteps);
        QVERIFY(once.finished());

        QCoro::Task<> later = once.run(steps);
        QVERIFY(later.isReady());
        QCOMPARE(runs, 1);
    }

    void everyCallerGetsTheFailure()
    {
        RunOnce once;
        Gate gate;
        const auto steps = [&]() -> QCoro::Task<> {
            co_await qCoro(&gate, &Gate::opened);
            throw AppError(QStringLiteral("Datei nicht lesbar."));
        };
        QCoro::Task<> first = once.run(steps);
        QCoro::Task<> second = once.run(steps);
        emit gate.opened();
        QCOMPARE(TestSupport::failure(std::move(first)), QStringLiteral("Datei nicht lesbar."));
        QCOMPARE(TestSupport::failure(std::move(second)), QStringLiteral("Datei nicht lesbar."));
        // A failed run is not tried again. The gate does not open a second time, so repeated steps
        // would stay suspended instead of failing.
        QCOMPARE(TestSupport::failure(once.run(steps)), QStringLiteral("Datei nicht lesbar."));
    }

    // A store destroyed during its load: the run and its waiters still end
    // without touching the gone owner.
    void outlivesItsOwner()
    {
        auto once = std::make_unique<RunOnce>();
        Gate gate;
        const auto steps = [&]() -> QCoro::Task<> { co_await qCoro(&gate, &Gate::opened); };
        QCoro::Task<> first = once->run(steps);
        QCoro::Task<> second = once->run(steps);
        // Both tasks are still suspended here, so what they need to finish must not live in the
        // RunOnce object alone.
        once.reset();
        emit gate.opened();
        QTRY_VERIFY(first.isReady() && second.isReady());
    }
};

ENLUMO_TEST(RunOnceTest)
#include "tst_RunOnce.moc"
