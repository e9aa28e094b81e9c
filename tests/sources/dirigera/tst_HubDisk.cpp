/*
 * Drives HubDisk against real storage and checks what it left behind. Meters go in through
 * archive(), which replaces the devices file and appends the due ones to the history of the
 * current day. The tests read both back through their own AtomicFile and HistoryDatabase calls, so
 * no state inside HubDisk can hide a write that is absent. Time has two sources: the received
 * stamp inside each meter and m_now, which the disk's clock reads. The token tests save and load
 * through the keychain and also look at the stored bytes directly.
 */
#include "core/ConnectionSecrets.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "core/MeterError.h"
#include "platform/AtomicFile.h"
#include "sources/dirigera/HubDisk.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

using TestSupport::failure;
using TestSupport::wait;

namespace {

// 2026-06-14 10:00 in Brussels (summer time).
const QDateTime start(QDate(2026, 6, 14), QTime(8, 0), Qt::UTC);

// Equal arguments build equal meters, so tests compare whole values with those decoded from disk
// instead of field by field.
DirigeraMeter meter(const QString& id, const QDateTime& received, bool reachable = true)
{
    return DirigeraMeter{id, id.toUpper(), 10.0, 1.5, reachable, received, std::nullopt};
}

} // namespace

// The devices file and the day history of the meters, over a data folder of the test's own.
class HubDiskTest : public QObject
{
    Q_OBJECT

    QString m_root;
    std::unique_ptr<HubDisk> m_disk;
    // The clock lambda reads this member at each call, so a test moves time by assigning it before
    // archive().
    QDateTime m_now;

    // Every meter appended to a day, in order.
    QList<DirigeraMeter> day(const QString& key) const
    {
        return HistoryLines::decode<DirigeraMeter>(HistoryDatabase(m_root).read(
            QStringLiteral("Dirigera/history-") + key + QStringLiteral(".jsonl")));
    }
    // Counts appends, not lines: the entry's revision is expected to rise by one for each
    // archive() call that adds something. A day without an entry gives 0.
    int batches(const QString& key) const
    {
        for (const HistoryDatabase::Entry& entry :
             HistoryDatabase(m_root).entries(QStringLiteral("Dirigera"))) {
            if (entry.path == QStringLiteral("Dirigera/history-") + key + QStringLiteral(".jsonl"))
                return int(entry.revision);
        }
        return 0;
    }
    QList<DirigeraMeter> devicesFile() const
    {
        return DirigeraMeter::decodeList(AtomicFile::read(m_root + QStringLiteral("/Dirigera/devices.json")));
    }

private slots:
    void init()
    {
        // The home comes first because the data folder lies below it; each test thus starts with
        // no devices file and no history.
        m_root = TestSupport::useFreshHome() + QStringLiteral("/data");
        m_now = start;
        m_disk = std::make_unique<HubDisk>(m_root);
        m_disk->setClock([this] { return m_now; });
    }
    void cleanup() { m_disk.reset(); }

    void thinsToOneLinePerMeterAndMinute()
    {
        wait(m_disk->archive({meter("a", start), meter("b", start, false)}));
        QCOMPARE(devicesFile(), (QList<DirigeraMeter>{meter("a", start), meter("b", start, false)}));
        // The unreachable "b" is in the devices file but gets no line in the day.
        QCOMPARE(day("2026-06-14"), QList<DirigeraMeter>{meter("a", start)});

        // 30 s later: the devices file follows, the day does not; "b" turned
        // reachable and is due although "a" was appended 30 s ago.
        const QDateTime half = start.addSecs(30);
        // m_now stays at the start during the whole test, so the minute is measured between the
        // received times of a meter and not on the clock.
        wait(m_disk->archive({meter("a", half), meter("b", half)}));
        QCOMPARE(devicesFile().first().received, half);
        QCOMPARE(day("2026-06-14"), (QList<DirigeraMeter>{meter("a", start), meter("b", half)}));

        // 60 s after the first append both are due again... "b" only 30 s after its own.
        const QDateTime minute = start.addSecs(60);
        wait(m_disk->archive({meter("a", minute), meter("b", minute)}));
        // mid(2) skips the two lines checked above. At 60 s "a" is 60 s past its last line and "b"
        // only 30 s, so one line is added; at 90 s it is the other way round.
        QCOMPARE(day("2026-06-14").mid(2), QList<DirigeraMeter>{meter("a", minute)});
        const QDateTime later = start.addSecs(90);
        wait(m_disk->archive({meter("a", later), meter("b", later)}));
        QCOMPARE(day("2026-06-14").mid(3), QList<DirigeraMeter>{meter("b", later)});
        // Four calls, each with exactly one meter due.
        QCOMPARE(batches("2026-06-14"), 4);
    }

    // The loop's reads came 59.948 s, 60.002 s and 60.002 s apart: every one is appended.
    void everyTicksReadIsAppended()
    {
        QDateTime read = start;
        int tick = 0;
        // The second gap is 52 ms short of a minute and must still count as due, while 30 s in the
        // test above must not. A strict limit of 60 s would lose every such tick.
        for (const qint64 gapMs : {qint64(0), qint64(59948), qint64(60002), qint64(60002)}) {
            read = read.addMSecs(gapMs);
            m_now = read;
            wait(m_disk->archive({meter("a", read)}));
            QCOMPARE(batches("2026-06-14"), ++tick);
        }
        QCOMPARE(day("2026-06-14").last(), meter("a", read));
    }

    void anEmptySelectionAppendsNothing()
    {
        wait(m_disk->archive({}));
        // An empty list is still written as a valid JSON array, so the devices file never keeps
        // meters of an earlier selection.
        QCOMPARE(AtomicFile::read(m_root + QStringLiteral("/Dirigera/devices.json")), QByteArray("[]"));
        wait(m_disk->archive({meter("x", start, false)}));
        QCOMPARE(batches("2026-06-14"), 0);
    }

    void aNewDiskAppendsEveryReachableMeterAgain()
    {
        wait(m_disk->archive({meter("a", start)}));
        // The times of the last appends live in the object and are not read back from the history.
        // A second disk on the same folder therefore appends after 10 s, where the first would
        // have waited.
        HubDisk restarted(m_root);
        restarted.setClock([this] { return m_now; });
        wait(restarted.archive({meter("a", start.addSecs(10))}));
        QCOMPARE(day("2026-06-14").size(), 2);
    }

    // Read at 23:59:50 in Brussels, archived at 00:00:05: the new day's file.
    void theDayIsTheDayOfArchiving()
    {
        const QDateTime read(QDate(2026, 6, 14), QTime(21, 59, 50), Qt::UTC);
        // Gives 22:00:05 UTC, which is 00:00:05 on the 15th in Brussels. UTC still has the 14th,
        // so the key follows local time.
        m_now = read.addSecs(15);
        wait(m_disk->archive({meter("a", read)}));
        QCOMPARE(batches("2026-06-14"), 0);
        QCOMPARE(day("2026-06-15"), QList<DirigeraMeter>{meter("a", read)});
    }

    // The database cannot be opened: the devices file is new, the meters stay due.
    void aFailedAppendIsRetriedAtTheNextCall()
    {
        // A directory in the place of the database file makes opening it fail.
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/history.sqlite3")));
        QVERIFY(!failure(m_disk->archive({meter("a", start)})).isEmpty());
        QCOMPARE(devicesFile(), QList<DirigeraMeter>{meter("a", start)});

        QVERIFY(QDir(m_root + QStringLiteral("/history.sqlite3")).removeRecursively());
        // Only 5 s later: had the failed append been noted as done, "a" would not be due yet and
        // the day would stay empty.
        const QDateTime soon = start.addSecs(5);
        wait(m_disk->archive({meter("a", soon)}));
        QCOMPARE(day("2026-06-14"), QList<DirigeraMeter>{meter("a", soon)});
    }

    void aFolderThatCannotBeMadeWritesNothing()
    {
        QDir().mkpath(m_root);
        // A plain file with the folder's name keeps the folder from being created.
        QFile blocker(m_root + QStringLiteral("/Dirigera"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(failure(m_disk->archive({meter("a", start)})).contains(QStringLiteral("Dirigera")));
        QVERIFY(HistoryDatabase(m_root).entries(QStringLiteral("Dirigera")).isEmpty());
    }
};

// The hub token in a real Secret Service of the test's own.
class HubTokenTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsOneTokenPerHost()
    {
        HubDisk disk;
        QCOMPARE(wait(disk.token(QStringLiteral("192.168.1.40"))), std::nullopt);
        wait(disk.saveToken(QStringLiteral("erster"), QStringLiteral("192.168.1.40")));
        // Saving again for the same host replaces the token. The check mark lies outside Latin-1,
        // so it would not survive a narrower encoding than UTF-8.
        wait(disk.saveToken(QStringLiteral("zweiter ✓"), QStringLiteral("192.168.1.40")));
        QCOMPARE(wait(disk.token(QStringLiteral("192.168.1.40"))), std::optional<QString>("zweiter ✓"));
        // Another address, even one that differs only in a leading zero, has none.
        QCOMPARE(wait(disk.token(QStringLiteral("192.168.1.41"))), std::nullopt);
        QCOMPARE(wait(disk.token(QStringLiteral("192.168.1.040"))), std::nullopt);
        // The raw text, no JSON around it, under the service of the hub.
        QCOMPARE(wait(ConnectionSecrets::loadData(HubDisk::keychainService, QStringLiteral("192.168.1.40"))),
                 std::optional<QByteArray>(QStringLiteral("zweiter ✓").toUtf8()));
        QCOMPARE(ConnectionSecrets::fullService(HubDisk::keychainService),
                 QStringLiteral("be.zq4.Enlumo.Dirigera.v1"));
        // A saved empty token is read back as an empty string, which differs from nullopt for a
        // host that has none.
        wait(disk.saveToken(QString(), QStringLiteral("10.0.0.9")));
        QCOMPARE(wait(disk.token(QStringLiteral("10.0.0.9"))), std::optional<QString>(QString()));
    }

    void storedBytesThatAreNotUtf8AreUnreadable()
    {
        // Written with QtKeychain directly, because saveToken() takes a QString and could not
        // store these bytes.
        QKeychain::WritePasswordJob job(ConnectionSecrets::fullService(HubDisk::keychainService));
        // The job lives on the stack and is asked for its error afterwards, so it must not delete
        // itself when finished.
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(QStringLiteral("10.0.0.7"));
        // 0xff cannot occur in UTF-8, so decoding has to fail. The length is given explicitly, as
        // the data is bytes and not text.
        job.setBinaryData(QByteArray("\xff\xfe\x80", 3));
        auto done = [&]() -> QCoro::Task<> {
            // The wait is set up before start(), so the signal cannot pass unheard.
            auto ended = qCoro(&job, &QKeychain::Job::finished);
            job.start();
            co_await ended;
        };
        wait(done());
        QCOMPARE(job.error(), QKeychain::NoError);
        HubDisk disk;
        try {
            wait(disk.token(QStringLiteral("10.0.0.7")));
            QFAIL("read");
        } catch (const MeterError& error) {
            QCOMPARE(error.message(), QStringLiteral("DIRIGERA-Schlüsselbund nicht lesbar (0)."));
        }
    }
};

ENLUMO_TEST(HubDiskTest)
ENLUMO_TEST(HubTokenTest)
#include "tst_HubDisk.moc"
