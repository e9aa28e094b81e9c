/*
 * These tests follow an update from the prepared archive to the next start of the app. Scheduling
 * writes a plan file, verification leaves a launch request for a separate helper process and polls
 * the plan's folder for its phases and verdict, and the next start takes over the recorded result.
 * World supplies a home folder, a signed running app and an archive for each case. Some tests run
 * the real helper; others replace its start or the pause between polls through the service
 * configuration, so that timeouts and refusals can be reached quickly.
 */
#include "UpdateWorld.h"
#include "platform/AtomicFile.h"
#include "platform/FileDigest.h"
#include "support/Await.h"
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "update/NativeUpdateError.h"
#include "update/UpdateHandover.h"
#include "update/UpdateInstallPlan.h"
#include "update/UpdateInstallResult.h"
#include "update/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUuid>

// The data slots follow the Qt Test naming scheme, and a row that needs a World builds its own, so
// changes to the bundle or plan in one row cannot reach the next.
class UpdateSchedulingTest : public QObject
{
    Q_OBJECT

private slots:
    // A recorded success is believed only if the app now running is at least as new as the update.
    // The last column says whether the record passes through untouched or is turned into a
    // failure.
    void installResultAtTheNextStart_data()
    {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("runningVersion");
        QTest::addColumn<QString>("runningBuild");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("older version") << true << "2.1"
                                       << "57"
                                       << "2.0"
                                       << "99" << false;
        QTest::newRow("older build") << true << "2.1"
                                     << "57"
                                     << "2.1"
                                     << "56" << false;
        QTest::newRow("same build") << true << "2.1"
                                    << "57"
                                    << "2.1"
                                    << "57" << true;
        QTest::newRow("newer build") << true << "2.1"
                                     << "57"
                                     << "2.1"
                                     << "58" << true;
        // Written differently, comparing the same: the builds still decide.
        QTest::newRow("2.1.0 against 2.1, older build") << true << "2.1.0"
                                                        << "57"
                                                        << "2.1"
                                                        << "56" << false;
        QTest::newRow("2.1.0 against 2.1, same build") << true << "2.1.0"
                                                       << "57"
                                                       << "2.1"
                                                       << "57" << true;
        // The newer version settles it, although its build 3 is lower than 57.
        QTest::newRow("newer version running") << true << "2.1"
                                               << "57"
                                               << "2.2"
                                               << "3" << true;
        // Without a recorded build the success stands, even though the running 1.0 is plainly
        // older than 2.1.
        QTest::newRow("no build") << true << "2.1"
                                  << "<none>"
                                  << "1.0"
                                  << "1" << true;
        // A failure is passed on with its own message; it is not replaced by the one about the
        // wrong build.
        QTest::newRow("failure") << false << "2.1"
                                 << "57"
                                 << "1.0"
                                 << "1" << true;
    }
    void installResultAtTheNextStart()
    {
        QFETCH(bool, succeeded);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, runningVersion);
        QFETCH(QString, runningBuild);
        QFETCH(bool, unchanged);
        const UpdateInstallResult record{succeeded, "m", version,
                                         build == "<none>" ? std::nullopt : std::optional<QString>(build)};
        const UpdateInstallResult verified =
            UpdateService::verifiedInstallResult(record, runningVersion, runningBuild);
        if (unchanged) {
            QCOMPARE(verified, record);
            return;
        }
        // Only the success flag and the message change. Version and build remain those of the
        // update, so the failure still names what should have been installed.
        QCOMPARE(verified, (UpdateInstallResult{
                               false,
                               "Update erwartete Build " + build + "; gestartet ist Build " + runningBuild +
                                   ". Bitte Enlumo vollständig beenden und die installierte App erneut "
                                   "starten.",
                               version, build}));
    }

    // The status file is deleted only after it was read successfully, so a result is shown once. A
    // missing file gives nothing, and an unreadable one gives nothing but stays on disk.
    void statusIsTakenOverOnce()
    {
        TestSupport::useFreshHome();
        UpdateService service(UpdateService::defaults());
        QCOMPARE(service.consumeInstallStatus(), std::nullopt);
        const QString path = UpdateService::sharedUpdateRoot() + "/last-install.json";
        // Not valid JSON, so it must neither be reported nor removed.
        AtomicFile::write(path, "{kaputt");
        QCOMPARE(service.consumeInstallStatus(), std::nullopt);
        QVERIFY(QFile::exists(path));
        // Replaces the broken file at the same path, which shows that an earlier unreadable status
        // does not block a later good one.
        UpdateHandover::writeJson(path, UpdateInstallResult{true, "ok", "2.0", QStringLiteral("7")}.toJson());
        QCOMPARE(service.consumeInstallStatus(),
                 (UpdateInstallResult{true, "ok", "2.0", QStringLiteral("7")}));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(service.consumeInstallStatus(), std::nullopt);
    }

    // Reads the plan back from disk because the file, not the service object, is what the helper
    // gets to see.
    void schedulingWritesThePlan()
    {
        World w;
        // Reached through a link, the plan names the resolved bundle.
        QFile::link(w.running, w.home + "/Enlumo-link");
        w.configuration.runningBundle = w.home + "/Enlumo-link";
        UpdateService service(w.configuration);
        service.scheduleInstallation(w.prepared);
        QVERIFY(service.hasScheduledInstallation());
        const UpdateInstallPlan plan = UpdateInstallPlan::fromJson(AtomicFile::read(w.planPath()));
        // The checksum is expected in lower case whatever the feed used. The last field is the
        // very file that consumeInstallStatus reads at the next start; if the two paths drifted
        // apart, results would be lost without notice.
        QCOMPARE(plan, (UpdateInstallPlan{w.archive, w.running, "be.zq4.Enlumo", "K3VQX8RT2N", "2.0", "7",
                                          w.prepared.info.sha256->toLower(),
                                          UpdateService::sharedUpdateRoot() + "/last-install.json"}));
        // Cancelling makes the service forget the installation but deletes nothing: plan and
        // archive both stay on disk.
        service.cancelScheduledInstallation();
        QVERIFY(!service.hasScheduledInstallation());
        QVERIFY(QFile::exists(w.planPath()) && QFile::exists(w.archive));
    }

    // Each row breaks one precondition and names the exact text the user sees. Missing metadata
    // and a wrong team are reported directly, while a problem with the helper gets the general
    // preparation text in front.
    void schedulingRefusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        const QString metadata =
            "Der Updatefeed enthält keine gültige Größe und SHA-256-Prüfsumme. Bitte den manuellen "
            "Download verwenden.";
        const QString signature =
            "Automatische Updates benötigen dieselbe Signatur für Enlumo und das Update.";
        QTest::newRow("no checksum") << "sha256" << metadata;
        QTest::newRow("no build") << "build" << metadata;
        QTest::newRow("application of another team") << "app team" << signature;
        QTest::newRow("application without team") << "no team" << signature;
        QTest::newRow("helper of another identifier")
            << "helper identifier"
            << "Update konnte nicht vorbereitet werden: " + signature;
        QTest::newRow("application changed") << "changed"
                                             << "Die geladene App ist ungültig: Codesignaturprüfung "
                                                "fehlgeschlagen: bin/enlumo wurde verändert.";
    }
    void schedulingRefusals()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        World w;
        // The first two changes touch the prepared feed data, the others the running bundle. The
        // signing cases sign the bundle again with one detail different; the last one overwrites a
        // program file without signing again, so the contents no longer match the signature.
        if (change == "sha256")
            w.prepared.info.sha256.reset();
        else if (change == "build")
            w.prepared.info.build.reset();
        else if (change == "app team")
            TestSupport::signForDevelopment(w.running, QStringLiteral("be.zq4.Enlumo"),
                                            QStringLiteral("OTHERTEAM1"));
        else if (change == "no team")
            TestSupport::signForDevelopment(w.running, QStringLiteral("be.zq4.Enlumo"), std::nullopt);
        else if (change == "helper identifier")
            TestSupport::signForDevelopment(
                w.running, QStringLiteral("be.zq4.Enlumo"), BundleSignature::team,
                BundleSignature::HelperEntry{"bin/enlumo-updater", "org.example.Other"});
        else if (change == "changed")
            TestSupport::writeBundleFile(w.running + "/bin/enlumo", "#!/bin/sh\nexit 3\n", executable);
        // Built after the change, so the service sees the altered bundle from the beginning.
        UpdateService service(w.configuration);
        QCOMPARE(messageOf([&] { service.scheduleInstallation(w.prepared); }), message);
        // A refused call must not leave a half-made schedule behind that a later quit could
        // launch.
        QVERIFY(!service.hasScheduledInstallation());
    }

    // Uses the real helper program, so which phases are seen depends on timing. The test therefore
    // fixes only the first line and the form of the others, not their number or wording.
    void verificationRunsTheRealHelper()
    {
        World w;
        UpdateService service(w.configuration);
        service.scheduleInstallation(w.prepared);
        QStringList progress;
        TestSupport::wait(service.verifyPreparedInstallation([&](const QString& text) { progress << text; }));
        QCOMPARE(progress.first(), QStringLiteral("Helfer gestartet; warte auf Prüfergebnis"));
        // Starts at 1 because the first line comes from the service itself. Every later one is a
        // helper phase with an ellipsis added, and neighbours differ because a phase that is
        // merely read again is not reported twice.
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY2(progress[i].endsWith(QStringLiteral(" …")) && progress[i] != progress[i - 1],
                     qPrintable(progress[i]));
        // The request was claimed and nothing is left of it.
        QVERIFY(QDir(UpdateService::sharedUpdateRoot())
                    .entryList({"launch-request.json", "claimed-*"})
                    .isEmpty());
    }

    // The archive contains build 8 while the feed data promise 7. The helper's refusal has to
    // arrive as an error carrying its own reason, not as a timeout.
    void negativeVerdictEndsTheWait()
    {
        World w(QStringLiteral("8"));
        UpdateService service(w.configuration);
        service.scheduleInstallation(w.prepared);
        QCOMPARE(messageOf([&] { TestSupport::wait(service.verifyPreparedInstallation({})); }),
                 QStringLiteral(
                     "Die geladene App ist ungültig: Die Update-App ist ungültig: Build number does not "
                     "match the feed (expected 7, found 8)."));
    }

    // The script finds the plan path in the launch request with sed, turns the JSON escape \/ back
    // into a plain slash, and writes one phase next to the plan. It then exits without a verdict,
    // so only the poll limit can end the wait.
    void helperWithoutVerdictTimesOut()
    {
        // A stand-in helper that says one step and never decides.
        const QByteArray standIn =
            "#!/bin/sh\n"
            "req=\"$XDG_DATA_HOME/be.zq4.Enlumo.group/Updates/launch-request.json\"\n"
            "plan=$(sed -n 's/.*\"plan\":\"\\([^\"]*\\)\".*/\\1/p' \"$req\" | sed 's/\\\\\\//\\//g')\n"
            "printf 'Ein Schritt' > \"$(dirname \"$plan\")/verification-phase.txt\"\n";
        World w(QStringLiteral("7"), standIn);
        // The limit counts polls, 600 of them as verdictPolls shows. At 2 ms each the timeout
        // comes after little more than a second.
        w.configuration.pollInterval = std::chrono::milliseconds(2);
        UpdateService service(w.configuration);
        service.scheduleInstallation(w.prepared);
        const QString message = messageOf([&] { TestSupport::wait(service.verifyPreparedInstallation({})); });
        // Only the beginning is compared, since the step named at the end depends on how far the
        // script got before the polls ran out.
        QVERIFY2(message.startsWith(
                     "Update konnte nicht vorbereitet werden: Zeitüberschreitung bei der Prüfung durch "
                     "den Update-Helfer. Letzter Schritt: "),
                 qPrintable(message));
    }

    // The helper's side played by the test between polls: no clock is waited on.
    void verdictPolls_data()
    {
        QTest::addColumn<QList<int>>("phaseAt");   // polls that write a phase
        QTest::addColumn<QStringList>("phases");   // what they write
        QTest::addColumn<int>("verdictAt");        // 0: never
        QTest::addColumn<QStringList>("reported"); // after the first line
        QTest::addColumn<QString>("failure");      // empty: success
        // The two lengths sit on either side of the limit: 249 characters are reported, 250 are
        // not.
        const QString overlong(250, QLatin1Char('x'));
        const QString longest(249, QLatin1Char('y'));
        // The verdict appears during the very last pause and must still count, so the files are
        // read once more after pause 600.
        QTest::newRow("verdict at the last poll") << QList<int>{1} << QStringList{"Archiv prüfen"} << 600
                                                  << QStringList{"Archiv prüfen …"} << QString();
        QTest::newRow("a phase said again is reported once")
            << QList<int>{1, 2, 3} << QStringList{"A", "A", "B"} << 4 << QStringList{"A …", "B …"}
            << QString();
        QTest::newRow("an overlong phase is passed over")
            << QList<int>{1, 2} << QStringList{overlong, longest} << 3 << QStringList{longest + " …"}
            << QString();
        // The overlong phase at poll 6 comes after A but does not replace it: the timeout text
        // still gives A as the last step.
        QTest::newRow("no verdict in 600 polls")
            << QList<int>{5, 6} << QStringList{"A", overlong} << 0 << QStringList{"A …"}
            << QStringLiteral(
                   "Update konnte nicht vorbereitet werden: Zeitüberschreitung bei der Prüfung durch "
                   "den Update-Helfer. Letzter Schritt: A.");
    }

    void verdictPolls()
    {
        QFETCH(QList<int>, phaseAt);
        QFETCH(QStringList, phases);
        QFETCH(int, verdictAt);
        QFETCH(QStringList, reported);
        QFETCH(QString, failure);
        World w;
        // The helper's files are expected beside the plan, so the test writes its phases and
        // verdict into the same folder.
        const QString folder = QFileInfo(w.planPath()).absolutePath();
        int polls = 0;
        // Calling done with an empty text reports a successful start; launchGate passes a reason
        // to report a refusal. No process is started here.
        w.configuration.startHelper = [](const QString&, std::function<void(QString)> done) { done({}); };
        // Replaces the pause between two polls. Whatever is written during pause n is there for
        // the read that follows it, which makes the number of pauses an exact clock. The body
        // never suspends, so 600 polls need no waiting time.
        w.configuration.pollPause = [&](std::chrono::milliseconds,
                                        std::optional<CancelToken>) -> QCoro::Task<void> {
            ++polls;
            if (const auto at = phaseAt.indexOf(polls); at >= 0)
                AtomicFile::write(folder + "/verification-phase.txt", phases[at].toUtf8());
            // Counting starts at 1, so a verdictAt of 0 never matches and the service runs into
            // its limit.
            if (polls == verdictAt)
                AtomicFile::write(
                    folder + "/verification.json",
                    QJsonDocument(UpdateInstallResult{true, "ok", "2.0", "7"}.toJson()).toJson());
            co_return;
        };
        UpdateService service(w.configuration);
        service.scheduleInstallation(w.prepared);
        QStringList progress;
        // messageOf gives an empty text when nothing is thrown, which is how the successful rows
        // are checked with the same comparison.
        QCOMPARE(messageOf([&] {
                     TestSupport::wait(
                         service.verifyPreparedInstallation([&](const QString& text) { progress << text; }));
                 }),
                 failure);
        // Checks both directions: the wait ends at the poll that brings the verdict, and without
        // one it ends after exactly 600.
        QCOMPARE(polls, verdictAt ? verdictAt : 600);
        // Leaves out the opening line about the started helper, which is the same in each row.
        QCOMPARE(progress.mid(1), reported);
    }

    // How the launch ends when the start is not reported at once.
    void launchGate_data()
    {
        QTest::addColumn<QString>("answer"); // "never", "late", "refused", "cancelled"
        QTest::addColumn<QString>("contains");
        const QString guard = "Das System meldet den Start des Update-Helfers nicht zurück (30 Sekunden).";
        QTest::newRow("no answer: the guard ends it") << "never" << guard;
        QTest::newRow("an answer after the guard changes nothing") << "late" << guard;
        QTest::newRow("a refused start") << "refused"
                                         << "enlumo-updater: Keine Berechtigung";
        QTest::newRow("cancelled while waiting") << "cancelled"
                                                 << "Vorgang abgebrochen.";
    }

    // Four ways a start can end without success: no answer, an answer after the guard time, a
    // refusal and a cancellation. Whichever comes first decides, and the wait has to end in each
    // case.
    void launchGate()
    {
        QFETCH(QString, answer);
        QFETCH(QString, contains);
        World w;
        // A guard of 20 ms keeps the unanswered rows short. For the cancelled row it is a full
        // minute, so that the cancellation surely comes before it.
        w.configuration.launchGuard = std::chrono::milliseconds(answer == "cancelled" ? 60000 : 20);
        CancelToken cancel;
        std::function<void(QString)> kept;
        w.configuration.startHelper = [&](const QString&, std::function<void(QString)> done) {
            if (answer == "refused")
                done("Keine Berechtigung");
            else if (answer == "cancelled")
                QTimer::singleShot(0, [cancel] { cancel.cancel(); });
            // Keeps the callback alive beyond the wait, so that the late row can still call it
            // once the guard has ended the launch.
            kept = done;
        };
        UpdateService service(w.configuration);
        service.scheduleInstallation(w.prepared);
        const QString message =
            messageOf([&] { TestSupport::wait(service.verifyPreparedInstallation({}, cancel)); });
        if (answer == "late")
            kept({}); // the system answers after all: the gate is already closed
        QVERIFY2(message.contains(contains), qPrintable(message));
        // A cancellation is the user's own doing and is reported as such, without the text about a
        // helper that could not be started.
        if (answer != "cancelled")
            QVERIFY2(message.startsWith(
                         "Update konnte nicht vorbereitet werden: Der signierte Update-Helfer konnte "
                         "nicht gestartet werden."),
                     qPrintable(message));
        // The request was written for the helper whatever became of its start.
        QVERIFY(QFile::exists(UpdateService::sharedUpdateRoot() + "/launch-request.json"));
    }

    // Without a schedule the two calls differ: verifying fails with an error that the helper is
    // missing, while launching returns quietly. Neither may leave a launch request behind, since a
    // helper started later could pick it up.
    void nothingScheduledStartsNothing()
    {
        World w;
        UpdateService service(w.configuration);
        QCOMPARE(messageOf([&] { TestSupport::wait(service.verifyPreparedInstallation({})); }),
                 QStringLiteral("Der Enlumo-Update-Helfer fehlt im App-Paket."));
        TestSupport::wait(service.launchScheduledInstaller(4242));
        QVERIFY(!QFile::exists(UpdateService::sharedUpdateRoot() + "/launch-request.json"));
    }
};

ENLUMO_TEST(UpdateSchedulingTest)
#include "tst_UpdateScheduling.moc"
