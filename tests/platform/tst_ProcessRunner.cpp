/*
 * Runs real child processes, mostly small shell scripts, and checks how their end, output and
 * failures are reported. run() returns a Result even for a failed or stopped process, while
 * runChecked() turns such a Result into a RunnerError. Timeouts and explicit requests both stop
 * the child with SIGTERM, followed by SIGKILL if it stays. streamLines() hands output to a
 * callback line by line, and runAsync() offers the same run as a cancellable task.
 */
#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <optional>
#include <thread>

// Lets QtTest carry the optional in a data column; QFETCH needs the metatype.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

const QString sh = QStringLiteral("/bin/sh");

// Runs a script through sh with only a timeout and a handle set; directory, environment and input
// stay unset.
ProcessRunner::Result shell(const QString& script, std::optional<double> timeout = std::nullopt,
                            std::shared_ptr<ProcessRunner::Handle> handle = nullptr)
{
    return ProcessRunner::run(
        sh, {QStringLiteral("-c"), script},
        ProcessRunner::Options{std::nullopt, std::nullopt, std::nullopt, timeout, handle});
}

} // namespace

class ProcessRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void noLimitWithoutAPositiveTimeout_data()
    {
        QTest::addColumn<std::optional<double>>("timeout");
        QTest::newRow("none") << std::optional<double>();
        // Zero and negative values mean no limit, not an immediate stop: the script sleeps 0.3
        // seconds and must still print its line.
        QTest::newRow("zero") << std::optional<double>(0);
        QTest::newRow("negative") << std::optional<double>(-5);
    }
    void noLimitWithoutAPositiveTimeout()
    {
        QFETCH(std::optional<double>, timeout);
        const ProcessRunner::Result result = shell("sleep 0.3; echo fertig", timeout);
        QVERIFY(result.succeeded());
        QCOMPARE(result.stdoutBytes, QByteArray("fertig\n"));
    }

    void timeoutStopsTheProcess()
    {
        const ProcessRunner::Result result = ProcessRunner::run("/bin/sleep", {"30"}, std::nullopt, 0.2);
        QVERIFY(result.wasTerminated);
        // For a process ended by a signal, status holds the signal number; otherwise it is the
        // exit code. wasTerminated tells that the runner asked for the end.
        QCOMPARE(result.status, SIGTERM);
        QVERIFY(!result.succeeded());
        QVERIFY_THROWS_EXCEPTION(ProcessRunner::RunnerError,
                                 ProcessRunner::runChecked("/bin/sleep", {"30"}, {}, 0.2));
        try {
            ProcessRunner::runChecked("/bin/sleep", {"30"}, std::nullopt, 0.2);
        } catch (const ProcessRunner::RunnerError& error) {
            // The message names the program without its folder and shows whole seconds, so a limit
            // of 0.2 reads as 0.
            QCOMPARE(error.message(),
                     QStringLiteral("sleep did not finish within 0 seconds and was stopped."));
        }
    }

    void ignoredTermIsFollowedByKill()
    {
        QElapsedTimer clock;
        clock.start();
        // An ignored signal stays ignored in the children of the shell, so neither the loop nor
        // its sleep reacts to SIGTERM.
        const ProcessRunner::Result result = shell("trap '' TERM; while :; do sleep 0.05; done", 0.2);
        QVERIFY(result.wasTerminated);
        QCOMPARE(result.status, SIGKILL);
        // The 0.2 second limit alone would end the run far sooner; a full second shows that a
        // pause lies between SIGTERM and SIGKILL.
        QVERIFY(clock.elapsed() >= 1000);
    }

    void processThatExitsOnTermIsNotKilled()
    {
        // The shell runs its trap once the current sleep of 0.05 seconds is over, well before the
        // kill would follow. The result then carries the exit code 3 and not a signal, yet still
        // counts as terminated.
        const ProcessRunner::Result result = shell("trap 'exit 3' TERM; while :; do sleep 0.05; done", 0.2);
        QVERIFY(result.wasTerminated);
        QCOMPARE(result.status, 3);
    }

    // Once the runner has collected its child, that id may belong to another
    // process: neither a late terminate nor the follow-up signals it.
    void collectedProcessIsNeverSignalled()
    {
        QProcess stranger;
        stranger.start("/bin/sleep", {"30"});
        QVERIFY(stranger.waitForStarted());
        const auto handle = ProcessRunner::Handle::make();
        // The stranger stands in for a process that got the id again. exited() comes before
        // terminate(), so the handle must already have let go of the id.
        handle->attach(static_cast<pid_t>(stranger.processId()));
        handle->exited();
        handle->terminate();
        // The request is recorded even though no signal was sent.
        QVERIFY(handle->wasTerminated());
        // The wait is long enough to catch a delayed kill as well as an immediate SIGTERM; false
        // means that the process was still running when the time was up.
        QVERIFY(!stranger.waitForFinished(1500));
        QCOMPARE(stranger.state(), QProcess::Running);
        stranger.kill();
        stranger.waitForFinished();
    }

    void terminateBeforeTheLaunchAppliesAtTheAttach()
    {
        const auto handle = ProcessRunner::Handle::make();
        // No process exists yet, so the handle must remember the request and carry it out when
        // run() attaches the child. Without that, the run would last the full 30 seconds.
        handle->terminate();
        const ProcessRunner::Result result = ProcessRunner::run(
            "/bin/sleep", {"30"},
            ProcessRunner::Options{std::nullopt, std::nullopt, std::nullopt, std::nullopt, handle});
        QVERIFY(result.wasTerminated);
        QCOMPARE(result.status, SIGTERM);
    }

    void errorMessages_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("failed");
        // Standard error wins over standard output, and the surrounding blanks and line breaks are
        // trimmed: "  kaputt \n\n" becomes "kaputt".
        QTest::newRow("standard error") << "echo out; printf '  kaputt \\n\\n' >&2; exit 1"
                                        << "kaputt"
                                        << "kaputt";
        QTest::newRow("standard output") << "printf '\\n out \\n'; exit 1"
                                         << "out"
                                         << "out";
        // With no output errorMessage() is empty, and runChecked() builds a sentence from the
        // program name and the exit code.
        QTest::newRow("nothing") << "exit 1"
                                 << ""
                                 << "sh failed (exit code 1).";
    }
    void errorMessages()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        QFETCH(QString, failed);
        const ProcessRunner::Result result = shell(script);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.errorMessage(), message);
        try {
            ProcessRunner::runChecked(sh, {"-c", script});
            QFAIL("a failed run was accepted");
        } catch (const ProcessRunner::RunnerError& error) {
            QCOMPARE(error.kind(), ProcessRunner::RunnerError::Kind::failed);
            QCOMPARE(error.message(), failed);
        }
    }

    void invalidUtf8IsReplaced()
    {
        // Octal 377 is the byte 0xFF, which never occurs in UTF-8. It becomes one replacement
        // character and its neighbours survive.
        const ProcessRunner::Result result = shell("printf 'a\\377b'");
        QCOMPARE(result.stdoutString(), QStringLiteral("a\uFFFDb"));
    }

    void largeOutputOnBothStreamsDoesNotBlock()
    {
        // The amounts far exceed a pipe's buffer, and the streams take turns. A reader that
        // emptied one stream to its end before the other would leave the child blocked on a full
        // pipe. Standard error sums up to 8000000 + 7000000 = 15000000 bytes.
        const ProcessRunner::Result result =
            shell("head -c 8000000 /dev/zero >&2; head -c 9000000 /dev/zero; head -c 7000000 /dev/zero >&2");
        QVERIFY(result.succeeded());
        QCOMPARE(result.stdoutBytes.size(), 9000000);
        QCOMPARE(result.stderrBytes.size(), 15000000);
    }

    void inputEnvironmentAndDirectory()
    {
        // cat ends only when its input is closed, so the rest of the script runs only if the
        // runner closes the pipe after writing. The output then joins input, variable and working
        // directory in one line.
        const ProcessRunner::Result result = ProcessRunner::run(
            sh, {"-c", "cat; printf ' %s ' \"$ENLUMO_X\"; pwd"},
            ProcessRunner::Options{QStringLiteral("/tmp"), QMap<QString, QString>{{"ENLUMO_X", "y"}},
                                   QByteArray("hallo"), std::nullopt, nullptr});
        QCOMPARE(result.stdoutString(), QStringLiteral("hallo y /tmp\n"));
    }

    void launchFailureThrows()
    {
        QVERIFY_THROWS_EXCEPTION(ProcessRunner::LaunchError, ProcessRunner::run("/nonexistent/program", {}));
    }

    void streamLines_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("stopAtFirst");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("terminated");
        // The text after the last separator is delivered as a line of its own, while a separator
        // at the very end adds no empty line.
        QTest::newRow("last line without separator")
            << "printf 'a\\nb'" << false << QStringList{"a", "b"} << false;
        QTest::newRow("separator at the end") << "printf 'a\\n'" << false << QStringList{"a"} << false;
        // exec replaces the shell, so the signal reaches the sleep itself. The line b may already
        // be printed but must not be delivered after the callback has returned false.
        QTest::newRow("consumer stops")
            << "printf 'a\\nb\\n'; exec sleep 30" << true << QStringList{"a"} << true;
    }
    void streamLines()
    {
        QFETCH(QString, script);
        QFETCH(bool, stopAtFirst);
        QFETCH(QStringList, lines);
        QFETCH(bool, terminated);
        QStringList seen;
        const ProcessRunner::Result result = ProcessRunner::streamLines(
            sh, {"-c", script}, std::nullopt, '\n', nullptr, [&](const QString& line) {
                seen << line;
                return !stopAtFirst;
            });
        QCOMPARE(seen, lines);
        QCOMPARE(result.wasTerminated, terminated);
        // Lines go to the callback only; the result does not collect them as well.
        QVERIFY(result.stdoutBytes.isEmpty());
    }

    void runAsyncIsCancelled()
    {
        CancelToken cancel;
        // The lambda captures a copy of the token, so the copies must share one state for the
        // cancel to reach the run.
        QTimer::singleShot(100, [cancel] { cancel.cancel(); });
        try {
            TestSupport::wait(ProcessRunner::runAsync("/bin/sleep", {"30"}, {}, cancel));
            QFAIL("a cancelled run returned");
        } catch (const ProcessRunner::RunnerError& error) {
            QCOMPARE(error.kind(), ProcessRunner::RunnerError::Kind::cancelled);
            QCOMPARE(error.message(), QStringLiteral("The operation was cancelled."));
        }
        const ProcessRunner::Result result =
            TestSupport::wait(ProcessRunner::runAsync(sh, {"-c", "exit 4"}, {}));
        // Without a cancel, a nonzero exit code is returned as a plain result and not thrown.
        QCOMPARE(result.status, 4);
    }
};

ENLUMO_TEST(ProcessRunnerTest)
#include "tst_ProcessRunner.moc"
