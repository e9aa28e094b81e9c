/*
 * Runs the install and pack-release scripts against this build tree and checks what they leave on
 * disk. The single test installs into a fresh home, verifies the signed bundle there, packs that
 * same bundle, lists the archive and at last starts the bridge from the bundle itself. The order
 * matters: packing and the bridge steps use the bundle the install step made, and the manifest
 * verified early on is consulted again for the runtime's path and mode. The bridge steps are
 * skipped where the build has no packaged Node.js runtime.
 */
#include "platform/AtomicFile.h"
#include "platform/BundleInfo.h"
#include "platform/BundleSignature.h"
#include "platform/matter/MatterBridge.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "update/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>

namespace {

QByteArray developmentPublicKey()
{
    return AtomicFile::read(QStringLiteral(ENLUMO_BINARY_DIR "/signing/development-public.pem"));
}

bool run(QProcess& process, const QString& program, const QStringList& arguments)
{
    // A program that cannot be started makes waitForFinished() return false too, so a missing
    // script ends as false and not as a hang. The limit of 240000 ms is four minutes.
    process.start(program, arguments);
    if (!process.waitForFinished(240000)) {
        process.kill();
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class InstallScriptTest : public QObject
{
    Q_OBJECT

private slots:
    // The programs of this build tree laid out, signed and swapped in at the
    // per-user place, with a desktop entry that starts the bundle's program.
    void installsASignedBundleAndItsDesktopEntry()
    {
        const QString home = TestSupport::useFreshHome();
        const QString bundle = home + "/.local/opt/Enlumo";
        QProcess install;
        // The environment is read after useFreshHome(), so the script inherits whatever that call
        // has put into it.
        install.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        for (int round = 0; round < 2; ++round) { // the second one replaces the first
            QVERIFY2(run(install, ENLUMO_SOURCE_DIR "/scripts/install", {"--from", ENLUMO_BINARY_DIR}),
                     install.readAllStandardError().constData());
        }

        const BundleSignature::Manifest manifest = BundleSignature::verify(bundle, developmentPublicKey());
        QCOMPARE(manifest.identifier, QStringLiteral("be.zq4.Enlumo"));
        QCOMPARE(manifest.team, QStringLiteral("K3VQX8RT2N"));
        QCOMPARE(manifest.helper->path, QStringLiteral("bin/enlumo-updater"));
        QCOMPARE(UpdateService::signatureInfo(bundle), (CodeSignatureInfo{"be.zq4.Enlumo", "K3VQX8RT2N"}));

        const BundleInfo info = BundleInfo::read(bundle);
        QCOMPARE(info.version, UpdateService::currentVersion());
        QCOMPARE(info.build, UpdateService::currentBuild());

        const QString entry = home + "/.local/share/applications/enlumo.desktop";
        const QString text = QString::fromUtf8(AtomicFile::read(entry));
        // The line breaks on both sides make this a match of the whole Exec line, and the quotes
        // around the path belong to it.
        QVERIFY2(text.contains("\nExec=\"" + bundle + "/bin/enlumo\"\n"), qPrintable(text));
        QVERIFY(QFileInfo(bundle + "/bin/enlumo").isExecutable());
        // Nothing of the swap is left beside the bundle.
        QCOMPARE(QDir(home + "/.local/opt").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Enlumo"});

        // The release archive holds the bundle folder "Enlumo" with its modes.
        QProcess pack;
        // The layout is what counts here, not the ratio: the debug bundle
        // packs in seconds at xz's lightest level.
        QProcessEnvironment light = QProcessEnvironment::systemEnvironment();
        // tar starts xz by itself, so the level goes through the variable xz reads; -T0 lets it
        // use one thread per core.
        light.insert("XZ_OPT", "-0 -T0");
        pack.setProcessEnvironment(light);
        QVERIFY2(run(pack, ENLUMO_SOURCE_DIR "/scripts/pack-release", {bundle, home + "/out"}),
                 pack.readAllStandardError().constData());
        const QString archive = home + "/out/Enlumo-" + UpdateService::currentVersion() + ".tar.xz";
        QVERIFY(QFile::exists(archive));
        QProcess list;
        QVERIFY(run(list, "tar", {"-tvJf", archive}));
        const QString listing = QString::fromUtf8(list.readAllStandardOutput());
        // tar -tv prints the mode first, so 0755 shows as -rwxr-xr-x, and the line break pins the
        // end of the path.
        QVERIFY2(listing.contains(QRegularExpression("-rwxr-xr-x .* Enlumo/bin/enlumo-updater\n")),
                 qPrintable(listing));
        QVERIFY(listing.contains(" Enlumo/Signature/manifest.sig\n"));

        // The bundle's bridge runs on the Node.js runtime the bundle carries,
        // signed with the rest, with no Node.js on the machine to be found.
        if (!MatterBridge::runtime().contains(QStringLiteral("/node_modules/node-linux-")))
            QSKIP("the bridge's packages carry no Node.js runtime here");
        const QString script = bundle + "/share/enlumo/matter-bridge/bridge.mjs";
        const QByteArray path = qgetenv("PATH");
        // The guard puts PATH back even when a failing check returns early; the variable belongs
        // to the whole process.
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        // This test never creates the folder no-node, so a search along PATH finds no program.
        qputenv("PATH", QFile::encodeName(home + "/no-node"));
        const QString runtime = MatterBridge::runtime({QString(), script});
        QVERIFY2(runtime.startsWith(bundle + "/share/enlumo/matter-bridge/node_modules/node-linux-"),
                 qPrintable(runtime));
        // The manifest lists paths relative to the bundle, so the runtime's path is cut down to
        // the same form before it is looked up there and in the archive listing.
        const QString signedPath = QDir(bundle).relativeFilePath(runtime);
        QVERIFY2(std::any_of(manifest.files.begin(), manifest.files.end(),
                             [&](const BundleSignature::FileEntry& file) {
                                 return file.path == signedPath && file.mode == 0755;
                             }),
                 qPrintable(signedPath));
        QVERIFY(listing.contains(
            QRegularExpression("-rwxr-xr-x .* Enlumo/" + QRegularExpression::escape(signedPath) + "\n")));
        MatterBridge bridge({QString(), script});
        bridge.start();
        const QJsonObject hello =
            bridge.call(QStringLiteral("hello"), {}, std::chrono::seconds(60)).toObject();
        QCOMPARE(hello.value(QStringLiteral("matter")).toString(), QStringLiteral("0.18.2"));
        bridge.stop();
    }
};

ENLUMO_TEST(InstallScriptTest)
#include "tst_InstallScript.moc"
