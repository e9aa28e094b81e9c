/*
 * Follows an update from the feed check to the replaced bundle, through the controller, the quit
 * guard and the real helper process. serve() puts the release on the peer, after which check(),
 * download() and install() have to run in that order, since each needs the state the one before it
 * left. The quit guard then hands the scheduled installation to the helper, which waits for a
 * parent process to end; a sleep process takes that part so that the test can end it. Quit
 * requests are counted and not carried out. Controllers share the stored settings and the folder
 * with the helper's status.
 */
#include "UpdateWorld.h"
#include "app/QuitGuard.h"
#include "core/PersistenceActivity.h"
#include "platform/BundleInfo.h"
#include "platform/Settings.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"
#include "update/UpdateController.h"
#include "update/UpdateHandover.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// The controller and the quit hand-over over an HTTPS peer inside the test's
// own network namespace and the real helper of this build.
namespace {

const QString host = QStringLiteral("10.77.0.3");
const QByteArray feedPath = "/updates/Enlumo/appcast.json";
const QByteArray archivePath = "/updates/Enlumo/Enlumo-2.0.tar.xz";

// Waits on the event loop, never a fixed sleep: generous for a busy machine.
bool eventually(const std::function<bool()>& condition)
{
    // qWaitFor() keeps handling events while it polls, so coroutines and process signals go on,
    // and it returns as soon as the condition holds. The 60 seconds are an upper limit only.
    return QTest::qWaitFor(condition, 60000);
}

} // namespace

class UpdateControllerTest : public QObject
{
    Q_OBJECT

private:
    LocalHttpPeer* m_peer = nullptr;

    // The world's release on the peer, its feed entry naming it.
    UpdateService::Configuration serve(World& w, std::optional<QString> build = QStringLiteral("7"),
                                       int archiveDelayMs = 0)
    {
        // The address is set in the world's own prepared update before the entry is copied from
        // it, so the feed and w.prepared name the same download.
        w.prepared.info.downloadURL = QUrl("https://" + host + QString::fromLatin1(archivePath));
        UpdateInfo entry = w.prepared.info;
        // Only the feed entry takes this build; w.prepared keeps the one it has.
        entry.build = build;
        m_peer->serve(feedPath, 200, entry.encode());
        m_peer->serve(archivePath, {200, AtomicFile::read(w.archive), {}, archiveDelayMs});
        w.configuration.host = host;
        w.configuration.feedURL = QUrl("https://" + host + QString::fromLatin1(feedPath));
        w.configuration.trustedCertificates = {m_peer->identity().certificate};
        // A short pause keeps a repeated request from slowing the tests down.
        w.configuration.retryDelay = std::chrono::milliseconds(10);
        return w.configuration;
    }

    // An invalid QVariant removes the key. That is how a test tells an absent setting from one
    // stored as false, which the launch treats differently.
    static void storeSetting(const QString& key, const QVariant& value)
    {
        auto settings = Settings::open();
        if (value.isValid())
            settings->setValue(key, value);
        else
            settings->remove(key);
        settings->sync();
    }

    // A controller whose launch wait records its delay and ends at once.
    static void quickWait(UpdateController& controller, QList<std::chrono::milliseconds>& waits)
    {
        // The coroutine ends without suspending, so a launch goes straight on to its check. The
        // list is captured by reference and has to outlive the launches that fill it.
        controller.setWait([&waits](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            waits << delay;
            co_return;
        });
    }

    // Brings a controller to the state install() needs: a release found, then downloaded and
    // checked. A failing QVERIFY returns only from this helper, so the calling test goes on but is
    // marked as failed.
    static void downloadPrepared(UpdateController& controller)
    {
        TestSupport::wait(controller.check());
        QVERIFY(controller.available());
        TestSupport::wait(controller.download());
        QVERIFY2(controller.prepared(), qPrintable(controller.message()));
    }

private slots:
    void initTestCase()
    {
        if (!TestSupport::Netns::active())
            QFAIL("runs only through tests/support/in-netns");
        m_peer = new LocalHttpPeer(LocalHttpPeer::Options{.address = QHostAddress(host), .port = 443});
    }
    void cleanupTestCase() { delete m_peer; }

    void launchTakesOverTheStatusOnceAndChecksAfterTheDelay_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("checks");
        // Without a setting the launch does check; it takes a stored false to turn that off.
        QTest::newRow("setting absent") << QVariant() << true;
        QTest::newRow("setting false") << QVariant(false) << false;
    }
    void launchTakesOverTheStatusOnceAndChecksAfterTheDelay()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, checks);
        World w;
        UpdateService service(serve(w));
        const UpdateInstallResult stored{false, "Vorher", "1.5", QStringLiteral("3")};
        // The result has to be in the settings before the controller is built, because the
        // constructor is expected to read it: it is compared below before any launch.
        storeSetting(UpdateController::lastResultKey, QJsonDocument(stored.toJson()).toJson());
        storeSetting("Enlumo_update_check_at_launch", setting);

        UpdateController controller(service);
        QCOMPARE(controller.message(), QStringLiteral("Noch nicht geprüft."));
        QCOMPARE(controller.installationResult(), stored);
        QList<std::chrono::milliseconds> waits;
        quickWait(controller, waits);
        // No status file: the stored result stays.
        TestSupport::wait(controller.launch());
        QCOMPARE(controller.installationResult(), stored);
        if (checks) {
            // The delay of 4000 ms is asked for but not spent, as quickWait() has replaced the
            // wait.
            QCOMPARE(waits, QList<std::chrono::milliseconds>{std::chrono::milliseconds(4000)});
            QCOMPARE(controller.message(), QStringLiteral("Enlumo 2.0 (Build 7) ist verfügbar."));
            QVERIFY(controller.lastCheck());
        } else {
            QVERIFY(waits.isEmpty());
            QCOMPARE(controller.message(), QStringLiteral("Noch nicht geprüft."));
        }

        // A status left by the helper is taken over by the first launch only.
        const UpdateInstallResult fresh{true, "Installiert", "0.1", QStringLiteral("1")};
        // Writes the status by hand to the place where a launch looks for it, in the form the
        // helper would leave.
        UpdateHandover::writeJson(UpdateService::sharedUpdateRoot() + "/" + UpdateHandover::lastInstallName,
                                  fresh.toJson());
        TestSupport::wait(controller.launch());
        // The second launch of the same controller has to leave the file alone, otherwise the next
        // controller would find nothing to take over.
        QCOMPARE(controller.installationResult(), stored);
        UpdateController next(service);
        quickWait(next, waits);
        // With the check turned off, the launch below does nothing but take over the status.
        storeSetting("Enlumo_update_check_at_launch", false);
        TestSupport::wait(next.launch());
        QCOMPARE(next.installationResult(), fresh);
        // This controller is never launched, so it can know the result only from the settings: the
        // launch before it has stored it there.
        QCOMPARE(UpdateController(service).installationResult(), fresh);
        // The key is removed again so that a later test finds the setting absent.
        storeSetting("Enlumo_update_check_at_launch", QVariant());
    }

    void checkAndDownloadExcludeEachOtherAndCancelInSequence()
    {
        World w;
        // Holding the archive back for 3000 ms leaves room for the second check and the
        // cancellation while the download runs.
        UpdateService service(serve(w, QStringLiteral("7"), 3000));
        UpdateController controller(service);
        TestSupport::wait(controller.check());
        QCOMPARE(controller.message(), QStringLiteral("Enlumo 2.0 (Build 7) ist verfügbar."));

        // The task is kept and awaited later, so the states in between can be looked at.
        auto download = controller.download();
        QVERIFY(controller.busy());
        QVERIFY(controller.downloadStarted());
        QCOMPARE(controller.message(), QStringLiteral("Download vorbereiten …"));
        // A check while the download runs changes nothing.
        TestSupport::wait(controller.check());
        QVERIFY(controller.busy());
        // A check that did start would clear the release found before, so the release still being
        // there shows that the call was ignored.
        QVERIFY(controller.available());
        // Waits until the transfer itself is reported, so that the cancellation meets a running
        // download and not its preparation.
        QVERIFY(eventually([&] { return controller.message().startsWith("Archiv herunterladen"); }));

        controller.cancelDownload();
        // Cancelling is only a request: this text stands until the download's coroutine has ended
        // and set the final one.
        QCOMPARE(controller.message(), QStringLiteral("Updateprüfung wird abgebrochen …"));
        TestSupport::wait(std::move(download));
        QCOMPARE(controller.message(),
                 QStringLiteral("Updateprüfung abgebrochen. Du kannst sie erneut starten."));
        // A cancellation is no failure, and the release stays available so that the download can
        // be started again.
        QVERIFY(!controller.failed());
        QVERIFY(!controller.busy());
        QVERIFY(!controller.downloadStarted());
        QVERIFY(controller.available());
        // A late text of the ended attempt is dropped.
        QTest::qWait(50);
        QCOMPARE(controller.message(),
                 QStringLiteral("Updateprüfung abgebrochen. Du kannst sie erneut starten."));

        // A download while a check runs changes nothing.
        auto checking = controller.check();
        QVERIFY(controller.busy());
        // This returns without starting anything, as the missing start time shows, although a
        // release had been found.
        TestSupport::wait(controller.download());
        QVERIFY(!controller.downloadStarted());
        TestSupport::wait(std::move(checking));
        QVERIFY(!controller.busy());
    }

    void installRefusalsRetryAndAFailedScheduling()
    {
        World w;
        UpdateService service(serve(w));
        UpdateController controller(service);
        // The obstacles are met one at a time: no confirmation, an open dialog, a running save and
        // a missing helper. Each is cleared before the next, so a refusal can have just one cause.
        bool modal = true;
        int quits = 0;
        controller.setModalDialogOpen([&modal] { return modal; });
        controller.setQuitRequest([&quits] { ++quits; });
        downloadPrepared(controller);
        QCOMPARE(controller.message(), QStringLiteral("Update geprüft. Zum Installieren die offenen Eingaben "
                                                      "speichern und unten bestätigen."));

        // Without confirmation nothing happens.
        TestSupport::wait(controller.install());
        // The first 14 characters are exactly "Update geprüft", so the message of the download
        // still stands.
        QCOMPARE(controller.message().left(14), QStringLiteral("Update geprüft"));
        controller.setInstallationConfirmed(true);
        TestSupport::wait(controller.install());
        QCOMPARE(controller.message(), QStringLiteral("Bitte zuerst offene Dateidialoge schließen."));
        // An open dialog is a hint to the user and does not count as a failure, unlike the running
        // save below.
        QVERIFY(!controller.failed());
        modal = false;
        {
            // The scope marks a save as running for as long as it lives, so the end of the block
            // ends it.
            PersistenceActivity::Scope saving;
            TestSupport::wait(controller.install());
            QVERIFY(controller.failed());
            QCOMPARE(controller.message(),
                     QStringLiteral("Änderungen werden noch gespeichert. Bitte kurz warten und erneut auf "
                                    "„Installieren und neu starten“ klicken."));
        }
        // A helper gone from the running bundle fails the scheduling; the
        // download and the confirmation stay for another try.
        const QString helper = w.running + "/bin/enlumo-updater";
        // The helper is renamed and not deleted, so that it can be put back for the next try.
        QFile::rename(helper, helper + ".away");
        TestSupport::wait(controller.install());
        QVERIFY(controller.failed());
        QVERIFY(!controller.busy());
        QVERIFY(controller.prepared());
        QVERIFY(controller.installationConfirmed());
        // No quit may be asked for when the scheduling failed, or the application would end
        // without an update under way.
        QCOMPARE(quits, 0);
        QFile::rename(helper + ".away", helper);
        // The same download is installed now, without another check or download in between.
        TestSupport::wait(controller.install());
        QCOMPARE(quits, 1);
        QVERIFY(service.hasScheduledInstallation());

        // A check afterwards clears the prepared update and the confirmation.
        service.cancelScheduledInstallation();
        TestSupport::wait(controller.check());
        QVERIFY(!controller.prepared());
        QVERIFY(!controller.installationConfirmed());
    }

    void quittingHandsTheScheduledUpdateToTheHelper()
    {
        World w;
        UpdateService service(serve(w));
        UpdateController controller(service);
        QProcess parent; // stands in for this process, which must not quit
        parent.start("sleep", {"300"});
        QVERIFY(parent.waitForStarted());
        // The guard asks for the process the helper has to wait for through this function. It gets
        // the sleep process here, since waiting for the test program would never end within the
        // test.
        QuitGuard guard(service, controller, [&parent] { return parent.processId(); });
        int quits = 0;
        guard.setQuit([&quits] { ++quits; });
        const QString request = UpdateService::sharedUpdateRoot() + "/" + UpdateHandover::launchRequestName;

        // Nothing scheduled: the quit passes and no request is written.
        QVERIFY(guard.mayQuit());
        QVERIFY(!QFile::exists(request));

        // The prepared update is scheduled directly, past the controller, so this test needs
        // neither a check nor a download.
        service.scheduleInstallation(w.prepared);
        {
            PersistenceActivity::Scope saving;
            // The running save is refused before any hand-over begins, so the schedule is still
            // there afterwards.
            QVERIFY(!guard.mayQuit());
            QVERIFY(controller.failed());
            QCOMPARE(controller.message(),
                     QStringLiteral("Beenden abgebrochen: Änderungen werden noch "
                                    "gespeichert. Bitte kurz warten und erneut versuchen."));
            QVERIFY(service.hasScheduledInstallation());
        }

        // The spy starts here and collects both hand-overs below: entry 0 is the one that fails,
        // entry 1 the one that works.
        QSignalSpy finished(&guard, &QuitGuard::handOverFinished);
        // A helper that cannot start keeps the application with the message.
        service.scheduleInstallation(w.prepared);
        // Leaving only the read permission takes the execute bit away, so the helper is present
        // but cannot be started.
        QFile::setPermissions(w.running + "/bin/enlumo-updater", QFile::ReadOwner);
        // mayQuit() answers at once with false, and how the hand-over went arrives later through
        // the signal.
        QVERIFY(!guard.mayQuit());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(quits, 0);
        QVERIFY(controller.message().startsWith("Update-Helfer konnte nicht starten: "));
        QVERIFY(!service.hasScheduledInstallation());
        // The failed hand-over dropped the schedule, so nothing holds this quit back. The user is
        // not kept in an application whose update cannot start.
        QVERIFY(guard.mayQuit());
        // The permissions have to be back before the next hand-over, which uses the same helper.
        QVERIFY(QFile::setPermissions(w.running + "/bin/enlumo-updater", executable));
        service.scheduleInstallation(w.prepared);
        // Held back until the helper runs, then quit again.
        QVERIFY(!guard.mayQuit());
        QVERIFY(guard.handingOver());
        // Another quit during the hand-over is refused as well and must not start a second helper;
        // the count of two signals at the end confirms it.
        QVERIFY(!guard.mayQuit());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QCOMPARE(quits, 1);
        QVERIFY(!service.hasScheduledInstallation());
        // With the hand-over done, the quit that the guard itself asked for has to pass, or the
        // application would never end.
        QVERIFY(guard.mayQuit());
        // The helper is waiting for this process, so it is ended once the checks on the guard are
        // through.
        parent.kill();
        parent.waitForFinished();

        // One failed and one successful hand-over make two; the refused quits added none.
        QCOMPARE(finished.count(), 2);
    }

    void fromTheCheckToAReplacedAndRelaunchedBundle()
    {
        // The release's program leaves a mark beside the bundle when it runs.
        World w(QStringLiteral("7"), {}, "#!/bin/sh\ntouch \"$(dirname \"$0\")/../../relaunched\"\n");
        UpdateService service(serve(w));
        UpdateController controller(service);
        QProcess parent; // stands in for this process, which must not quit
        parent.start("sleep", {"300"});
        QVERIFY(parent.waitForStarted());
        QuitGuard guard(service, controller, [&parent] { return parent.processId(); });
        QSignalSpy finished(&guard, &QuitGuard::handOverFinished);
        int quits = 0;
        guard.setQuit([&quits] { ++quits; });
        // Joins the parts as in a real run: install() schedules and asks to quit, the guard
        // refuses that quit and starts the helper, and handOverFinished comes before the final
        // quit. The answer of mayQuit() is not needed here. This has to be set before install().
        controller.setQuitRequest([&guard] { guard.mayQuit(); });

        downloadPrepared(controller);
        controller.setInstallationConfirmed(true);
        TestSupport::wait(controller.install());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(quits, 1);

        // The helper waits for the parent to end, then swaps the release in
        // and starts it.
        parent.kill();
        parent.waitForFinished();
        // The release's script runs from bin/, and two levels above that is the folder holding the
        // bundle. Started as X/bin/enlumo, it leaves the mark beside X.
        const QString mark = QFileInfo(w.running).absolutePath() + "/relaunched";
        // The mark is made by the release's own program, so once it exists the swap is over and
        // the bundle can be read.
        QVERIFY(eventually([&] { return QFile::exists(mark); }));
        // value_or() turns a missing version into a failed comparison instead of reading an empty
        // optional.
        QCOMPARE(BundleInfo::read(w.running).version.value_or(QString()), QStringLiteral("2.0"));
        QCOMPARE(BundleInfo::read(w.running).build.value_or(QString()), QStringLiteral("7"));
        // Reads the status the helper left, in the way a launch after the update would get it.
        const auto status = service.consumeInstallStatus();
        QVERIFY(status);
        QVERIFY2(status->succeeded, qPrintable(status->message));
        // The release's version and build are passed in, the same ones the bundle has just been
        // shown to carry.
        QVERIFY(UpdateService::verifiedInstallResult(*status, "2.0", "7").succeeded);
    }
};

ENLUMO_TEST(UpdateControllerTest)
#include "tst_UpdateController.moc"
