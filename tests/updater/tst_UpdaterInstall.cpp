/*
 * Tests the installation itself: swapping the bundles, relaunching, rolling back, and recovering
 * from a run cut short. Most tests call EnlumoUpdater in this process with a clock that does not
 * really wait; those that need a kill, a mount namespace or the helper's own output start the
 * built helper. Results are read from disk: the status file, the version and signature at the
 * target, the recorded starts and any leftovers beside the bundle. Some tests replace the
 * process-wide file calls through guard objects, which must be gone before other code relies on
 * those calls.
 */
#include "HandoverFixture.h"
#include "platform/BundleSignature.h"
#include "support/FileCallRecorder.h"
#include "support/TestRegistry.h"
#include "support/WithoutExchange.h"
#include "updater/EnlumoUpdater.h"
#include "updater/InstallerError.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// A clock that moves only when the helper sleeps.
EnlumoUpdater::Clock fakeClock()
{
    // Both functions share the time through a shared pointer because it has to outlive this call.
    // A wait of 60 seconds passes at once, taking the time from 1000 to about 1060.
    auto now = std::make_shared<double>(1000.0);
    return {[now] { return *now; }, [now](double seconds) { *now += seconds; }};
}

// The id of a process that has ended and been collected.
int goneProcess()
{
    QProcess done;
    done.start("/bin/true");
    // Waiting also collects the child. Without that it would remain a zombie, whose id still
    // answers a probe.
    done.waitForFinished();
    // Qt gives 0 as the id when no process is running, and 0 is refused as a parent, so 999999
    // takes its place.
    return static_cast<int>(done.processId() ? done.processId() : 999999);
}

QStringList leftovers(const QString& folder)
{
    // Hidden is needed because the names begin with a dot, and AllEntries because bundles are
    // folders while the swap record is a file.
    return QDir(folder).entryList({".Enlumo-update-*", ".Enlumo-backup-*", ".Enlumo-swap-*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

bool copyTree(const QString& from, const QString& to)
{
    QProcess copy;
    // The -a option keeps modes and links, so the copy still matches the signature of its source.
    copy.start("/bin/cp", {"-a", from, to});
    return copy.waitForFinished(60000) && copy.exitCode() == 0;
}

QMap<QString, QString> digests(const QString& bundle)
{
    // Maps each file to its SHA-256 followed by its mode, and adds the manifest under a key of its
    // own. Equal maps therefore mean the same listed paths, contents and modes, so a change of
    // mode alone shows up too.
    QMap<QString, QString> all;
    for (const auto& file : BundleSignature::describe(bundle))
        all.insert(file.path, file.sha256 + QString::number(file.mode));
    all.insert("manifest", FileDigest::sha256Hex(bundle + "/Signature/manifest.json"));
    return all;
}

bool waitForStarts(const Handover& h, int count)
{
    // The relaunched program runs on its own and may write its line after the updater has
    // returned, hence the polling for up to 30 seconds. More starts than asked for also count as
    // success, so callers compare the exact list afterwards.
    QElapsedTimer clock;
    clock.start();
    while (h.starts().size() < count && clock.elapsed() < 30000)
        QTest::qWait(20);
    return h.starts().size() >= count;
}

QStringList installArguments(const Handover& h, int pid)
{
    // The list begins with the program name, as main expects. Without --verify-only the run
    // installs.
    return {"enlumo-updater", "--plan", h.planPath(), "--parent-pid", QString::number(pid)};
}

std::optional<UpdateInstallResult> status(const Handover& h)
{
    // This is the result of an installation, kept apart from the verdict that a verify-only run
    // writes in the download folder.
    QFile file(h.plan.statusPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return UpdateInstallResult::fromJson(file.readAll());
}

// The recorded renames of the bundles and the folder syncs after them, one
// install's unique name written as "ID"; its record's own save left out.
QStringList bundleCalls(const QStringList& calls)
{
    // Matches upper-case UUIDs only, so names made by a test must be upper case too.
    static const QRegularExpression unique(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    QStringList kept;
    bool afterRename = false;
    for (QString call : calls) {
        call.replace(unique, QStringLiteral("ID"));
        // A rename of the swap record is not kept, and it also clears afterRename, so the syncs
        // behind it are dropped. For example, "rename .Enlumo-swap-ID.json" and its "fsync ." both
        // vanish, while "rename .Enlumo-update-ID Enlumo" and the "fsync ." after it both stay.
        const bool rename =
            call.startsWith(QLatin1String("rename ")) && !call.contains(QLatin1String("-swap-"));
        if (rename || (afterRename && call.startsWith(QLatin1String("fsync "))))
            kept.append(call);
        // Stays true through several syncs in a row and ends at the first call that is neither a
        // sync nor a bundle rename.
        afterRename = rename || (afterRename && call.startsWith(QLatin1String("fsync ")));
    }
    return kept;
}

// Where the disk fails in the middle of a swap, while it lives: the rename
// that keeps the old bundle aside, or every folder sync once two names were
// exchanged.
struct FailingSwap
{
    // The replacement functions capture nothing, so they share this flag as a static member; the
    // constructor resets it for each use.
    static inline bool s_exchanged = false;
    // Initialised before the constructor body replaces anything, so it holds the calls that the
    // destructor puts back.
    FileSync::Calls previous = FileSync::calls;
    explicit FailingSwap(bool keepAside)
    {
        s_exchanged = false;
        if (keepAside) {
            FileSync::calls.renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to,
                                           unsigned int flags) {
                // Flags of 0 mean a plain rename. The exchange carries a flag and goes through, so
                // the failure comes when the new bundle is already at the target and the old one
                // is about to be set aside.
                if (flags == 0 && QByteArray(to).contains("/.Enlumo-backup-")) {
                    errno = EIO;
                    return -1;
                }
                return ::renameat2(fromFolder, from, toFolder, to, flags);
            };
            return;
        }
        FileSync::calls.renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to,
                                       unsigned int flags) {
            // Once set, the flag stays set, so the syncs made while undoing the swap fail as well.
            // Those before the exchange work, which lets the preparation get that far.
            s_exchanged = s_exchanged || (flags & RENAME_EXCHANGE) != 0;
            return ::renameat2(fromFolder, from, toFolder, to, flags);
        };
        FileSync::calls.fsync = [](int fd) {
            if (s_exchanged) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        };
    }
    ~FailingSwap() { FileSync::calls = previous; }
};

} // namespace

// These tests share one process, and with it the environment and the replaceable file calls. Each
// sets up its own home, and a changed file call must be restored within the test that changed it.
class UpdaterInstallTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanRunReplacesRecordsAndRelaunches()
    {
        const Handover h;
        h.writePlan();
        // Read after the Handover has set TMPDIR, so that both listings look at the same folder.
        const QStringList unpackedBefore = QDir(QDir::tempPath()).entryList({"enlumo-update-*"}, QDir::Dirs);
        QCOMPARE(EnlumoUpdater::main(installArguments(h, goneProcess()), fakeClock()), 0);
        // The status of an installation carries the build, here 7, while a verify-only verdict
        // leaves it out.
        QCOMPARE(status(h), (UpdateInstallResult{true, "Enlumo wurde auf Version 2.0 (Build 7) aktualisiert.",
                                                 "2.0", QStringLiteral("7")}));
        QCOMPARE(*BundleInfo::read(h.installed).version, QStringLiteral("2.0"));
        BundleSignature::checkRequirement(h.installed);
        // The wait has to come before the comparison, which then shows that only the new version
        // was started, and once.
        QVERIFY(waitForStarts(h, 1));
        QCOMPARE(h.starts(), QStringList{"2.0"});
        QVERIFY(leftovers(h.home + "/opt").isEmpty());
        // Success uses up the archive and the plan.
        QVERIFY(!QFile::exists(h.archive));
        QVERIFY(!QFile::exists(h.planPath()));
        QCOMPARE(QDir(QDir::tempPath()).entryList({"enlumo-update-*"}, QDir::Dirs), unpackedBefore);
    }

    void parentThatDoesNotQuitLeavesEverythingAndStartsNothing()
    {
        const Handover h;
        h.writePlan();
        const QMap<QString, QString> before = digests(h.installed);
        // The parent is this very process, which cannot quit during the call, so the wait runs
        // into its deadline, at once on the fake clock.
        QCOMPARE(EnlumoUpdater::main(installArguments(h, static_cast<int>(::getpid())), fakeClock()), 1);
        QCOMPARE(status(h)->message,
                 QStringLiteral("Enlumo-Update fehlgeschlagen: Enlumo wurde nicht rechtzeitig beendet."));
        QCOMPARE(digests(h.installed), before);
        // Gives a program started by mistake time to write its line; an immediate check could pass
        // too early.
        QTest::qWait(300);
        QVERIFY(h.starts().isEmpty());
        QVERIFY(QFile::exists(h.archive));
    }

    void waitProbesUntilTheDeadline()
    {
        int sleeps = 0;
        auto now = std::make_shared<double>(0);
        // The clock also counts its sleeps, so the test sees how often the process was probed and
        // not just that the wait ended.
        const EnlumoUpdater::Clock clock{[now] { return *now; },
                                         [now, &sleeps](double seconds) {
                                             ++sleeps;
                                             *now += seconds;
                                         }};
        QVERIFY_THROWS_EXCEPTION(InstallerError,
                                 EnlumoUpdater::waitForProcessToExit(static_cast<int>(::getpid()), clock));
        QCOMPARE(sleeps, 300); // every 0.2 s for 60 s
        sleeps = 0;
        // The second wait goes on from the time where the first one stopped. It must not sleep at
        // all, which shows that the process is probed before the first sleep.
        EnlumoUpdater::waitForProcessToExit(goneProcess(), clock);
        QCOMPARE(sleeps, 0);
    }

    void missingArchiveFailsAndReopensTheOldBundle()
    {
        const Handover h;
        h.writePlan();
        // The plan is intact but its archive is gone, so the run fails after the parent has quit.
        // The old bundle must then be opened again, or the user would be left without a running
        // app. When the parent does not quit, nothing is started.
        QFile::remove(h.archive);
        QCOMPARE(EnlumoUpdater::main(installArguments(h, goneProcess()), fakeClock()), 1);
        QCOMPARE(status(h),
                 (UpdateInstallResult{
                     false, "Enlumo-Update fehlgeschlagen: Der Updater hat ungültige Parameter erhalten.",
                     "2.0", QStringLiteral("7")}));
        QVERIFY(waitForStarts(h, 1));
        QCOMPARE(h.starts(), QStringList{"1.0"});
    }

    void failedRelaunchIsRolledBack()
    {
        // The release is correctly signed and passes the checks, but its interpreter does not
        // exist, so the system refuses to run it. The failure therefore comes only after the swap,
        // which is what forces a rollback.
        const Handover h("7", "#!/nonexistent/interpreter\n");
        h.writePlan();
        QCOMPARE(EnlumoUpdater::main(installArguments(h, goneProcess()), fakeClock()), 1);
        QCOMPARE(status(h)->message,
                 QStringLiteral("Enlumo-Update fehlgeschlagen: Die App konnte nicht ausgetauscht "
                                "werden: Could not relaunch Enlumo."));
        // The version and the signature are both checked, so the restored bundle must be the old
        // one and complete.
        QCOMPARE(*BundleInfo::read(h.installed).version, QStringLiteral("1.0"));
        BundleSignature::checkRequirement(h.installed);
        QVERIFY(leftovers(h.home + "/opt").isEmpty());
        // The failure path opens the restored bundle once.
        QVERIFY(waitForStarts(h, 1));
        QCOMPARE(h.starts(), QStringList{"1.0"});
    }

    // The installed bundle is a read-only mount inside a mount namespace of
    // this test's own (as root, file modes alone refuse nothing).
    void refusedReplacementGivesTheHint()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for a mount namespace");
        const Handover h;
        h.writePlan();
        const QMap<QString, QString> before = digests(h.installed);
        QProcess helper;
        // The "sh" before the bundle path becomes $0, so $1 is the bundle. The script binds it
        // onto itself, makes that mount read-only, drops $1 with shift and replaces itself with
        // the helper. Private propagation keeps the mount out of the rest of the system, and it
        // disappears with the namespace when the helper ends.
        helper.start("unshare",
                     {"--mount", "--propagation", "private", "sh", "-c",
                      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
                      "sh", h.installed, ENLUMO_UPDATER, "--cli-verify", "--plan", h.planPath(),
                      "--parent-pid", QString::number(goneProcess())});
        QVERIFY(helper.waitForFinished(120000));
        QCOMPARE(helper.exitCode(), 1);
        const QString message = status(h)->message;
        // Only the beginning and end are compared, because the system's own error text stands
        // between them.
        QVERIFY2(
            message.startsWith("Enlumo-Update fehlgeschlagen: Die App konnte nicht ausgetauscht werden: ") &&
                message.endsWith(
                    " If Enlumo is owned by another user, install the archive manually or correct "
                    "the application permissions."),
            qPrintable(message));
        QCOMPARE(digests(h.installed), before);
        QVERIFY(leftovers(h.home + "/opt").isEmpty());
    }

    void rollbackFailureNamesItself()
    {
        const QString home = TestSupport::useFreshHome();
        const QString target = home + "/Enlumo";
        try {
            // The backup is a file in a folder that does not exist for the rename.
            QDir().mkpath(home + "/backup");
            // The parent folders of the target do not exist, so the rename must fail although the
            // backup is there. The message has to tell of both troubles: the app that did not
            // launch and the restore that failed.
            EnlumoUpdater::rollback(target + "/inside/deeper", home + "/backup");
            QFAIL("the rollback succeeded");
        } catch (const InstallerError& error) {
            QVERIFY(error.message().startsWith(
                "Die App konnte nicht ausgetauscht werden: The new app did not launch "
                "and restoring the previous app failed: "));
        }
    }

    void selfTestLeavesTheInstalledBundleAsItWas()
    {
        const Handover h;
        h.writePlan();
        const QMap<QString, QString> before = digests(h.installed);
        QProcess helper;
        // 2 is the smallest parent id that the command line accepts.
        helper.start(QStringLiteral(ENLUMO_UPDATER), {"--cli-verify", "--self-test", "--verify-only",
                                                      "--plan", h.planPath(), "--parent-pid", "2"});
        QVERIFY(helper.waitForFinished(120000));
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
        // The output must be exactly the success text and one line break, so any other text on
        // standard output fails the test.
        QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()), EnlumoUpdater::selfTestPassed + '\n');
        QCOMPARE(digests(h.installed), before);
        // Neither a test folder, a status nor a recorded start may remain, so a self-test leaves
        // no trace that could pass for an installation.
        QVERIFY(QDir(QDir::tempPath()).entryList({"Enlumo-update-test-*"}, QDir::Dirs).isEmpty());
        QVERIFY(!status(h));
        QVERIFY(h.starts().isEmpty());
        // The phase file still shows the checksum step, so later steps of the self-test are not
        // reported there.
        QCOMPARE(h.phase(), QStringLiteral("Helfer gestartet · Archiv-Prüfsumme prüfen"));
    }

    void selfTestRefusesAnotherBuild()
    {
        // The archive holds build 8 while the plan expects 7. The self-test must refuse it as a
        // real run would, and remove its test folder on the way out.
        const Handover h("8");
        h.writePlan();
        QProcess helper;
        helper.start(QStringLiteral(ENLUMO_UPDATER),
                     {"--cli-verify", "--self-test", "--plan", h.planPath(), "--parent-pid", "2"});
        QVERIFY(helper.waitForFinished(120000));
        QCOMPARE(helper.exitCode(), 1);
        QCOMPARE(
            QString::fromUtf8(helper.readAllStandardError()),
            QStringLiteral("EnlumoUpdater: Die Update-App ist ungültig: Build number does not match the feed "
                           "(expected 7, found 8).\n"));
        QCOMPARE(*BundleInfo::read(h.installed).version, QStringLiteral("1.0"));
        QVERIFY(QDir(QDir::tempPath()).entryList({"Enlumo-update-test-*"}, QDir::Dirs).isEmpty());
    }

    // Each rename of a bundle is followed by a sync of its folder, so that
    // a swap reported done, or a bundle put back, stays so across a power
    // cut: the exchange and its keep-aside, the two renames where the file
    // system cannot exchange, the put-back of a rollback, and that of the
    // next run after a run cut short.
    void theSwapReachesTheDiskInOrder_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("calls");
        // The first rename is the exchange, after which the old bundle bears the update name. That
        // is why the second rename leads from the update name to the backup name.
        QTest::newRow("exchange") << "exchange"
                                  << QStringList{"rename .Enlumo-update-ID Enlumo", "fsync .",
                                                 "rename .Enlumo-update-ID .Enlumo-backup-ID", "fsync ."};
        // The first entry is the attempted exchange. It is refused and moves nothing, so no sync
        // follows it. The old bundle is then set aside and the new one put in its place, each move
        // with its own sync.
        QTest::newRow("two renames") << "renames"
                                     << QStringList{"rename .Enlumo-update-ID Enlumo",
                                                    "rename Enlumo .Enlumo-backup-ID", "fsync .",
                                                    "rename .Enlumo-update-ID Enlumo", "fsync ."};
        // The backup is exchanged with the target, which leaves the rejected new bundle under the
        // backup name; it is then moved to the update name.
        QTest::newRow("rollback") << "rollback"
                                  << QStringList{"rename .Enlumo-backup-ID Enlumo", "fsync .",
                                                 "rename .Enlumo-backup-ID .Enlumo-update-ID", "fsync ."};
        // The target is empty here, so a single rename puts the old bundle back.
        QTest::newRow("next run") << "next run" << QStringList{"rename .Enlumo-backup-ID Enlumo", "fsync ."};
    }
    void theSwapReachesTheDiskInOrder()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, calls);
        const Handover h;
        h.writePlan();
        const QString folder = h.home + "/opt";
        // Held outside the branch so that the exchange stays unavailable for the whole
        // installation.
        std::optional<TestSupport::WithoutExchange> withoutExchange;
        if (step == "renames")
            withoutExchange.emplace();
        QStringList recorded;
        if (step == "exchange" || step == "renames") {
            const TestSupport::FileCallRecorder recorder(folder);
            EnlumoUpdater::install(h.plan);
            recorded = recorder.calls();
            QCOMPARE(*BundleInfo::read(h.installed).version, QStringLiteral("2.0"));
        } else if (step == "rollback") {
            const QString backup = EnlumoUpdater::install(h.plan);
            // Created after the installation, so that the list holds the calls of the rollback
            // alone.
            const TestSupport::FileCallRecorder recorder(folder);
            EnlumoUpdater::rollback(h.installed, backup);
            recorded = recorder.calls();
            QCOMPARE(*BundleInfo::read(h.installed).version, QStringLiteral("1.0"));
        } else {
            // Cut short between the two renames.
            const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // The record comes before the rename, as it names the target that the bundles with the
            // same unique part belong to. The state left behind has no bundle at the target and
            // the old one under its backup name.
            AtomicFile::write(folder + "/.Enlumo-swap-" + unique + ".json", R"({"target":"Enlumo"})");
            QVERIFY(QDir().rename(h.installed, folder + "/.Enlumo-backup-" + unique));
            const TestSupport::FileCallRecorder recorder(folder);
            EnlumoUpdater::finishInterruptedSwaps(h.installed);
            recorded = recorder.calls();
            QCOMPARE(*BundleInfo::read(h.installed).version, QStringLiteral("1.0"));
        }
        // As one text, so that a failure shows both orders whole.
        QCOMPARE(bundleCalls(recorded).join(" | "), calls.join(" | "));
        BundleSignature::checkRequirement(h.installed);
    }

    // A swap the disk cuts short is undone before the failure is told: the
    // installed bundle stays, whole, and the new copy goes.
    void aSwapTheDiskCutsShortKeepsTheInstalledBundle_data()
    {
        QTest::addColumn<bool>("keepAside");
        // True fails the rename to the backup name, false the folder syncs after the exchange. In
        // both cases the new bundle already stands at the target and has to be taken back out.
        QTest::newRow("keep-aside refused") << true;
        QTest::newRow("folder not synced") << false;
    }
    void aSwapTheDiskCutsShortKeepsTheInstalledBundle()
    {
        QFETCH(bool, keepAside);
        const Handover h;
        h.writePlan();
        QString message;
        {
            // The inner scope puts the real file calls back before the checks below.
            const FailingSwap failing(keepAside);
            try {
                EnlumoUpdater::install(h.plan);
            } catch (const InstallerError& error) {
                message = error.message();
            }
        }
        // If install did not throw, the message is still empty and this check fails, so a missing
        // error cannot go unnoticed.
        QVERIFY2(message.startsWith(QStringLiteral("Die App konnte nicht ausgetauscht werden: ") +
                                    QString::fromLocal8Bit(std::strerror(EIO))),
                 qPrintable(message));
        QCOMPARE(*BundleInfo::read(h.installed).version, QStringLiteral("1.0"));
        BundleSignature::checkRequirement(h.installed);
        QCOMPARE(leftovers(h.home + "/opt"), QStringList());
    }

    // What a run killed at each step of the swap leaves beside the target
    // (a guard that died with it included): the next run, here the check of
    // the next download, finishes it before anything else.
    void aRunCutShortIsFinishedByTheNextOne_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("version"); // at the target afterwards
        // The three states have different outcomes. While copying, the target is untouched and the
        // partial copy goes. Between the renames the target is empty, so the old bundle returns
        // even though a full new copy is there. Once swapped, the new bundle stays and the backup
        // goes.
        QTest::newRow("copying the new bundle") << "copying"
                                                << "1.0";
        QTest::newRow("between the two renames") << "between"
                                                 << "1.0";
        QTest::newRow("swapped, not yet relaunched") << "swapped"
                                                     << "2.0";
    }
    void aRunCutShortIsFinishedByTheNextOne()
    {
        QFETCH(QString, step);
        QFETCH(QString, version);
        const Handover h;
        h.writePlan();
        const QString folder = h.home + "/opt";
        const QString unique = "5D2C6B1E-7A3F-4E8B-9C0D-1F2A3B4C5D6E";
        const QString staged = folder + "/.Enlumo-update-" + unique;
        const QString backup = folder + "/.Enlumo-backup-" + unique;
        // Written in all three states, since it ties the leftovers to the target Enlumo.
        AtomicFile::write(folder + "/.Enlumo-swap-" + unique + ".json", R"({"target":"Enlumo"})");
        if (step == "copying") {
            // A lone bin folder stands for a copy that had only just begun.
            QVERIFY(QDir().mkpath(staged + "/bin"));
        } else {
            QVERIFY(QDir().rename(h.installed, backup));
            // The release folder from which the fixture packed its archive is still there and
            // signed, so it can serve as the new bundle.
            QVERIFY(copyTree(h.home + "/release/Enlumo", step == "between" ? staged : h.installed));
        }

        // This run is only asked to verify, yet it must tidy up the earlier swap and then still
        // succeed with its own task.
        QCOMPARE(EnlumoUpdater::main({"enlumo-updater", "--verify-only", "--plan", h.planPath(),
                                      "--parent-pid", QString::number(goneProcess())},
                                     fakeClock()),
                 0);
        QCOMPARE(*BundleInfo::read(h.installed).version, version);
        BundleSignature::checkRequirement(h.installed);
        QCOMPARE(leftovers(folder), QStringList());
        QCOMPARE(h.verdict()->message, EnlumoUpdater::verifiedMessage);
    }

    // Killed at any moment, the install place still holds one complete,
    // correctly signed bundle: the old one or the new one.
    void killedHelperLeavesACompleteBundle()
    {
        // Each round starts from a fresh home and kills after a random delay of 0 to 399 ms, so
        // the rounds hit different steps of the run.
        for (int round = 0; round < 6; ++round) {
            const Handover h;
            h.writePlan();
            QProcess helper;
            // What a killed helper could not remove stays in the test's home.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            QDir().mkpath(h.home + "/tmp");
            environment.insert("TMPDIR", h.home + "/tmp");
            helper.setProcessEnvironment(environment);
            helper.start(QStringLiteral(ENLUMO_UPDATER), {"--cli-verify", "--plan", h.planPath(),
                                                          "--parent-pid", QString::number(goneProcess())});
            QVERIFY(helper.waitForStarted());
            QTest::qWait(static_cast<int>(QRandomGenerator::global()->bounded(400)));
            // The helper may already have finished, which is a valid outcome; checking its state
            // avoids sending a signal to an id that no longer belongs to it.
            if (helper.state() == QProcess::Running && helper.processId() > 0)
                ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
            helper.waitForFinished();
            // Only the target is checked, as a killed helper may leave copies beside it. An
            // exchange keeps the name Enlumo occupied throughout, so the target holds either the
            // old bundle or the new one.
            BundleSignature::checkRequirement(h.installed);
            const QString version = *BundleInfo::read(h.installed).version;
            QVERIFY2(version == "1.0" || version == "2.0", qPrintable(version));
        }
    }
};

ENLUMO_TEST(UpdaterInstallTest)
#include "tst_UpdaterInstall.moc"
