#include "platform/AtomicFile.h"
#include "platform/crashchild/SavedVersions.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <csignal>

using SavedVersions::Kind;

namespace {

// A child process saves a user file in a loop and is killed with SIGKILL at a
// random moment, again and again (one saver program forks the children).
// After every kill the file must be whole and one version the child wrote,
// and its backup whole and the version before it (or the same one, when the
// kill fell between the two replacements).
void killWhileSaving(Kind kind, const QString& fileName)
{
    const QString path = TestSupport::useFreshHome() + QLatin1Char('/') + fileName;
    const QString backup = AtomicFile::backupPath(path);
    // Start with a file and its backup, as after the user's second save.
    SavedVersions::save(kind, path, 0);
    SavedVersions::save(kind, path, 1);

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const auto context = [&](const QByteArray& detail = {}) {
        return QStringLiteral("random seed %1 ").arg(seed).toUtf8() + detail;
    };

    QProcess saver;
    saver.start(QStringLiteral(ENLUMO_CRASH_CHILD), {SavedVersions::name(kind), path});
    QVERIFY2(saver.waitForStarted(), context(saver.errorString().toUtf8()));
    const auto nextLine = [&] {
        while (!saver.canReadLine()) {
            if (!saver.waitForReadyRead(20000))
                return QByteArray();
        }
        return saver.readLine().trimmed();
    };

    constexpr int kills = 200;
    int version = 1;
    int betweenReplacements = 0;
    for (int kill = 0; kill < kills; ++kill) {
        // The worker answers "ready <pid>" after its first finished save.
        saver.write("save\n");
        const QByteArray ready = nextLine();
        QVERIFY2(ready.startsWith("ready "), context(ready + ' ' + saver.readAllStandardError()));
        QThread::usleep(random.bounded(20000));
        QVERIFY2(::kill(pid_t(ready.mid(6).toLongLong()), SIGKILL) == 0, context());
        const QByteArray ended = nextLine();
        QVERIFY2(ended == "killed", context(ended + ' ' + saver.readAllStandardError()));

        const int now = SavedVersions::versionOf(kind, path);
        QVERIFY2(now > version, context("a finished save was lost"));
        QVERIFY2(AtomicFile::read(path) == SavedVersions::bytesOf(kind, now), context("file torn"));
        const int before = SavedVersions::versionOf(kind, backup);
        QVERIFY2(before == now - 1 || before == now, context("backup is not the previous version"));
        QVERIFY2(AtomicFile::read(backup) == SavedVersions::bytesOf(kind, before), context("backup torn"));

        betweenReplacements += before == now;
        version = now;
    }
    saver.closeWriteChannel();
    QVERIFY(saver.waitForFinished(20000));
    QCOMPARE(saver.exitCode(), 0);
    qInfo("%d kills, %d between backup and file, %d saves", kills, betweenReplacements, version - 1);
}

} // namespace

// One class per file, so each runs in its own process beside the others.
class CrashSafetyAtomicFileTest : public QObject
{
    Q_OBJECT
private slots:
    void survivesKillsWhileSaving() { killWhileSaving(Kind::bytes, QStringLiteral("state.json")); }
};

class CrashSafetyConnectionsTest : public QObject
{
    Q_OBJECT
private slots:
    void survivesKillsWhileSaving()
    {
        killWhileSaving(Kind::connections, QStringLiteral("connections.json"));
    }
};

class CrashSafetyMeterTest : public QObject
{
    Q_OBJECT
private slots:
    void survivesKillsWhileSaving() { killWhileSaving(Kind::meter, QStringLiteral("meter-readings.json")); }
};

class CrashSafetyBillingTest : public QObject
{
    Q_OBJECT
private slots:
    void survivesKillsWhileSaving() { killWhileSaving(Kind::meter, QStringLiteral("billing-periods.json")); }
};

ENLUMO_TEST(CrashSafetyAtomicFileTest)
ENLUMO_TEST(CrashSafetyConnectionsTest)
ENLUMO_TEST(CrashSafetyMeterTest)
ENLUMO_TEST(CrashSafetyBillingTest)
#include "tst_CrashSafety.moc"
