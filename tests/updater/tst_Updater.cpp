/*
 * Tests how the updater reads its command line, verifies a downloaded release and refuses harmful
 * archives. Parsing and extraction are called directly in this process, while verification runs
 * the built helper against a Handover. Such a test prepares the plan and perhaps a launch request,
 * runs the helper, and then compares the exit code, the error output, the last phase written and
 * the verdict file. The phase tells how far the helper came, so it also pins the order of its
 * checks.
 */
#include "HandoverFixture.h"
#include "platform/AtomicFile.h"
#include "platform/FileDigest.h"
#include "platform/ReleaseArchive.h"
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "update/UpdateHandover.h"
#include "update/UpdateInstallResult.h"
#include "update/UpdateLaunchRequest.h"
#include "updater/EnlumoUpdater.h"
#include "updater/InstallerError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>

namespace {

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one, to fill its table. Each Handover points the process environment at a new
// home, so a test should build its own and not rely on an earlier one.
class UpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        // The first argument stands for the program name. A pid of 0 marks a row that must be
        // refused, which is unambiguous because 0 is itself refused as a parent.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("pid");
        QTest::newRow("plain") << QStringList{"u", "--plan", "/p/install-plan.json", "--parent-pid", "42"}
                               << 42;
        // The options may come in either order, and a leading plus sign is accepted.
        QTest::newRow("plus sign") << QStringList{"u", "--parent-pid", "+42", "--plan", "/p"} << 42;
        // When an option is repeated the first value counts: 7, not 9.
        QTest::newRow("first occurrence")
            << QStringList{"u", "--plan", "/p", "--parent-pid", "7", "--parent-pid", "9"} << 7;
        QTest::newRow("2147483647") << QStringList{"u", "--plan", "/p", "--parent-pid", "2147483647"}
                                    << 2147483647;
        QTest::newRow("zero") << QStringList{"u", "--plan", "/p", "--parent-pid", "0"} << 0;
        // 1 is refused although it is a valid process id.
        QTest::newRow("one") << QStringList{"u", "--plan", "/p", "--parent-pid", "1"} << 0;
        QTest::newRow("negative") << QStringList{"u", "--plan", "/p", "--parent-pid", "-5"} << 0;
        QTest::newRow("letters") << QStringList{"u", "--plan", "/p", "--parent-pid", "4a"} << 0;
        QTest::newRow("empty") << QStringList{"u", "--plan", "/p", "--parent-pid", ""} << 0;
        // One more than the largest 32-bit int: it must be refused, not wrapped to a negative
        // number.
        QTest::newRow("overflow") << QStringList{"u", "--plan", "/p", "--parent-pid", "2147483648"} << 0;
        QTest::newRow("no pid") << QStringList{"u", "--plan", "/p", "--verify-only"} << 0;
        QTest::newRow("pid without value") << QStringList{"u", "--plan", "/p", "--parent-pid"} << 0;
        // Both the plan and the parent id are required, whatever other flags are given.
        QTest::newRow("no plan") << QStringList{"u", "--parent-pid", "42", "--self-test"} << 0;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, pid);
        // Refused rows must throw; returning early keeps the comparison below for accepted rows.
        if (pid == 0) {
            QVERIFY_THROWS_EXCEPTION(InstallerError, EnlumoUpdater::parseArguments(arguments));
            return;
        }
        QCOMPARE(EnlumoUpdater::parseArguments(arguments).parentPID, pid);
    }

    void verifiesTheArchiveFromALaunchRequest()
    {
        const Handover h;
        h.writePlan();
        // The request names this test process, which stays alive, as the parent. The run still
        // succeeds, so a verify request does not wait for the parent to quit.
        h.writeRequest();
        // Started without arguments, the helper takes its work from launch-request.json in the
        // update folder.
        const Run run = runHelper();
        // On failure the text joins the error output and the verdict's message, with an empty
        // result in place of a missing verdict.
        QVERIFY2(run.exitCode == 0,
                 qPrintable(run.standardError + h.verdict().value_or(UpdateInstallResult{}).message));
        QCOMPARE(h.verdict(),
                 (UpdateInstallResult{true, "Signatur, Version und Archiv geprüft.", "2.0", std::nullopt}));
        // The raw JSON is searched because a parsed verdict could not tell a missing build key
        // from a null one.
        QVERIFY(!AtomicFile::read(h.download + "/verification.json").contains("build"));
        // The last phase written is the removal of the unpacked archive, so the cleanup was
        // reached.
        QCOMPARE(h.phase(), QStringLiteral("Entpacktes Archiv entfernen"));
        // Neither the request nor a claimed copy of it may remain, or a later start could use it
        // again.
        QVERIFY(h.claimedFiles().isEmpty());
        QVERIFY(!QFile::exists(h.updates + "/launch-request.json"));
        // Nothing unpacked is left and nothing was installed or started.
        QVERIFY(QDir(QDir::tempPath()).entryList({"enlumo-update-*"}, QDir::Dirs).isEmpty());
        QVERIFY(!QFile::exists(h.plan.statusPath));

        // The request was used once: a second start finds none.
        const Run second = runHelper();
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.standardError.startsWith("EnlumoUpdater: ") &&
                     second.standardError.contains("launch-request.json konnte nicht übernommen werden"),
                 qPrintable(second.standardError));
    }

    void verifyFailures_data()
    {
        // Each row names one change, the message expected in the verdict and the last phase
        // written. A failure found in the unpacked app still ends in the cleanup phase, while an
        // earlier one leaves the phase of the step that failed. An empty message marks the row
        // that must succeed.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("phase");
        QTest::newRow("checksum")
            << "checksum"
            << "Das Archiv stimmt nicht mehr mit seiner geprüften SHA-256-Prüfsumme überein."
            << "Helfer gestartet · Archiv-Prüfsumme prüfen";
        QTest::newRow("upper-case checksum passes") << "upper"
                                                    << ""
                                                    << "Entpacktes Archiv entfernen";
        QTest::newRow("another build") << "build"
                                       << "Die Update-App ist ungültig: Build number does not match the feed "
                                          "(expected 7, found 8)."
                                       << "Entpacktes Archiv entfernen";
        // The plan asks for 2.1 while the archive holds 2.0.
        QTest::newRow("another version")
            << "version"
            << "Die Update-App ist ungültig: Version does not match the feed (expected "
               "2.1, found 2.0)."
            << "Entpacktes Archiv entfernen";
        // In this row and the next the archive is intact and the installed copy is changed, so the
        // phase stays at the check of the installed app.
        QTest::newRow("installed copy unsigned")
            << "unsigned"
            << "Die Update-App ist ungültig: Could not read code signature (2)."
            << "Signatur der installierten App prüfen";
        QTest::newRow("installed copy without team")
            << "no team"
            << "Die Update-App ist ungültig: Signature identity does not match the installed app."
            << "Signatur der installierten App prüfen";
        // This row and the next are refused while the plan is read, before the checksum phase.
        QTest::newRow("plan with another team")
            << "team"
            << "Übergabe an den Update-Helfer fehlgeschlagen: Der Updater hat ungültige Parameter erhalten."
            << "Helfer gestartet · Übergabe lesen";
        QTest::newRow("plan with 63 digits")
            << "short"
            << "Übergabe an den Update-Helfer fehlgeschlagen: Der Updater hat ungültige Parameter erhalten."
            << "Helfer gestartet · Übergabe lesen";
    }
    void verifyFailures()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QString, phase);
        // The build is the only change made to the archive itself; the others alter the plan or
        // the installed bundle afterwards.
        Handover h(change == "build" ? "8" : "7");
        // Sixty-four zeros have the right length for a SHA-256, so the plan is accepted and the
        // comparison with the archive fails. The "short" change drops one digit, leaving 63, and
        // the plan itself is refused.
        if (change == "checksum")
            h.plan.expectedSHA256 = QString(64, u'0');
        else if (change == "upper")
            h.plan.expectedSHA256 = h.plan.expectedSHA256.toUpper();
        else if (change == "version")
            h.plan.expectedVersion = "2.1";
        else if (change == "unsigned")
            QDir(h.installed + "/Signature").removeRecursively();
        else if (change == "no team")
            TestSupport::signForDevelopment(h.installed, QStringLiteral("be.zq4.Enlumo"), std::nullopt);
        else if (change == "team" || change == "short") {
            // Refused before the archive is looked at: it is not even there.
            QFile::remove(h.archive);
            if (change == "team")
                h.plan.expectedTeamIdentifier = "OTHERTEAM1";
            else
                h.plan.expectedSHA256.chop(1);
        }
        // The plan is written last because the helper sees only the file, not the changes made in
        // memory.
        h.writePlan();
        const Run run =
            runHelper({"--cli-verify", "--plan", h.planPath(), "--parent-pid", "4242", "--verify-only"});
        QCOMPARE(h.phase(), phase);
        if (message.isEmpty()) {
            QVERIFY2(run.exitCode == 0,
                     qPrintable(run.standardError + h.verdict().value_or(UpdateInstallResult{}).message));
            QVERIFY(h.verdict()->succeeded);
            return;
        }
        QCOMPARE(run.exitCode, 1);
        // The verdict reports the version that the plan expected, 2.1 in the "version" row, not
        // the one found. A plan refused while being read gives an empty version.
        QCOMPARE(h.verdict(),
                 (UpdateInstallResult{false, message,
                                      change == "team" || change == "short" ? "" : h.plan.expectedVersion,
                                      std::nullopt}));
        QVERIFY(QDir(QDir::tempPath()).entryList({"enlumo-update-*"}, QDir::Dirs).isEmpty());
    }

    void refusedRequestIsDeletedAndWritesNoVerdict()
    {
        const Handover h;
        h.writePlan();
        // A request for a plan directly in the update folder.
        const UpdateLaunchRequest request{h.updates + "/install-plan.json", 4242, true,
                                          QDateTime::currentMSecsSinceEpoch() / 1000.0};
        UpdateHandover::writeJson(h.updates + "/launch-request.json", request.toJson());
        // In contrast to a refused plan, a refused request leaves no verdict in the download
        // folder; the reason goes to the error output alone.
        const Run run = runHelper();
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError,
                 QStringLiteral("EnlumoUpdater: Der Updater hat ungültige Parameter erhalten.\n"));
        QVERIFY(h.claimedFiles().isEmpty());
        QVERIFY(!QFile::exists(h.updates + "/launch-request.json"));
        QVERIFY(!h.verdict());
    }

    void hostileArchiveWritesNothingOutside_data()
    {
        // The kind is handed to the Python script in the test, which builds the matching archive.
        QTest::addColumn<QString>("kind");
        QTest::newRow("dot dot") << "dotdot";
        QTest::newRow("absolute path") << "absolute";
        QTest::newRow("link leading out") << "link";
        QTest::newRow("file through a link") << "through";
    }
    void hostileArchiveWritesNothingOutside()
    {
        QFETCH(QString, kind);
        const QString home = TestSupport::useFreshHome();
        const QString archive = home + "/hostile.tar.xz";
        const QString outside = home + "/outside";
        QDir().mkpath(outside);
        // Python's tarfile stores the names as given, which allows entries that leave the target
        // folder. Each archive starts with a harmless file. Unpacked in home/unpacked,
        // "Enlumo/../../outside/evil" climbs from Enlumo to unpacked to home and ends at
        // home/outside/evil. The link Enlumo/inner with target "../.." likewise points to home, so
        // a file written through it would land in the same place. Links carry no data, hence their
        // size of 0.
        const QString script = QStringLiteral(R"PY(
import io, sys, tarfile
kind, path, outside = sys.argv[1], sys.argv[2], sys.argv[3]
with tarfile.open(path, "w:xz") as tar:
    def add(name, data=b"x", **kw):
        info = tarfile.TarInfo(name)
        for k, v in kw.items():
            setattr(info, k, v)
        info.size = len(data) if info.type == tarfile.REGTYPE else 0
        tar.addfile(info, io.BytesIO(data) if info.type == tarfile.REGTYPE else None)
    add("Enlumo/Info.json", b"{}")
    if kind == "dotdot":
        add("Enlumo/../../outside/evil")
    elif kind == "absolute":
        add(outside + "/evil")
    elif kind == "link":
        add("Enlumo/link", type=tarfile.SYMTYPE, linkname=outside)
    elif kind == "through":
        add("Enlumo/inner", type=tarfile.SYMTYPE, linkname="../..")
        add("Enlumo/inner/outside/evil")
)PY");
        QProcess python;
        // With -c, Python sets sys.argv[0] to "-c", so the kind, path and outside folder arrive as
        // arguments 1 to 3.
        python.start("python3", {"-c", script, kind, archive, outside});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);

        const QString folder = home + "/unpacked";
        QDir().mkpath(folder);
        // The refusal must be an exception, and the checks after it make sure that nothing was
        // written outside before it was thrown.
        QVERIFY_THROWS_EXCEPTION(FileError, ReleaseArchive::extract(archive, folder));
        QVERIFY(QDir(outside).isEmpty());
        // This is where an entry climbing a single level out of the unpack folder would land.
        QVERIFY(!QFile::exists(home + "/evil"));
        ReleaseArchive::makeWritable(folder);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing.
ENLUMO_TEST(UpdaterTest)
#include "tst_Updater.moc"
