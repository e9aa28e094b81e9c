#include "child/HistoryTicks.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {

// Why the database is not what the first n ticks leave; empty when it is.
QString differenceFrom(HistoryDatabase& database, int n)
{
    const QMap<QString, QByteArray> expected = HistoryTicks::contents(n);
    const QList<HistoryDatabase::Entry> entries = database.entries();
    if (entries.size() != expected.size())
        return QStringLiteral("%1 day paths instead of %2").arg(entries.size()).arg(expected.size());
    for (const HistoryDatabase::Entry& entry : entries) {
        const QByteArray want = expected.value(entry.path);
        if (database.read(entry.path) != want)
            return entry.path + QStringLiteral(" holds other lines");
        if (entry.revision != want.count('\n') || entry.bytes != want.size())
            return entry.path +
                   QStringLiteral(" counts %1 batches, %2 bytes").arg(entry.revision).arg(entry.bytes);
    }
    return {};
}

} // namespace

// A child appends collection ticks of several day batches, one call each, and
// is killed with SIGKILL at a random moment, again and again; each next child
// goes on from what the file holds. After every kill the file must hold
// exactly the ticks before some tick: every tick the child had finished,
// perhaps the one it was in, and none torn, lost or stored twice.
class HistoryKillTest : public QObject
{
    Q_OBJECT
private slots:
    void aKilledTickIsWholeOrAbsent()
    {
        const QString root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const auto context = [&](const QString& detail) {
            return QStringLiteral("random seed %1: %2").arg(seed).arg(detail).toUtf8();
        };

        constexpr int kills = 40;
        int stored = 0;
        int unanswered = 0;
        for (int kill = 0; kill < kills; ++kill) {
            QProcess child;
            child.start(QStringLiteral(HISTORY_CHILD), {root, QString::number(stored)});
            QVERIFY2(child.waitForStarted(), context(child.errorString()));
            // The first answer: the child is appending.
            while (!child.canReadLine())
                QVERIFY2(child.waitForReadyRead(20000),
                         context(QString::fromLocal8Bit(child.readAllStandardError())));
            QThread::usleep(random.bounded(20000));
            QVERIFY2(::kill(pid_t(child.processId()), SIGKILL) == 0, context(QStringLiteral("kill")));
            QVERIFY(child.waitForFinished(20000));
            QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                     context(QString::fromLocal8Bit(child.readAllStandardError())));
            const QList<QByteArray> answers = child.readAllStandardOutput().trimmed().split('\n');
            const int answered = answers.last().toInt() + 1;
            QVERIFY2(answered > stored, context(QStringLiteral("no tick answered")));

            HistoryDatabase database(root);
            QCOMPARE(database.integrity(), QStringLiteral("ok"));
            const QString asAnswered = differenceFrom(database, answered);
            if (asAnswered.isEmpty()) {
                stored = answered;
                continue;
            }
            // The kill fell after the tick was stored and before it was answered.
            const QString whole = differenceFrom(database, answered + 1);
            QVERIFY2(whole.isEmpty(),
                     context(QStringLiteral("after tick %1: %2").arg(answered).arg(asAnswered)));
            stored = answered + 1;
            ++unanswered;
        }
        qInfo("%d kills, %d ticks stored, %d stored but not answered", kills, stored, unanswered);
    }
};

ENLUMO_TEST(HistoryKillTest)
#include "tst_HistoryKills.moc"
