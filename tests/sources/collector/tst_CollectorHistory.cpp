/*
 * Writes day files into a history database in a fresh home folder, then checks what a
 * CollectorStore on the same folder makes of them. Each test stores its records through
 * HistoryDatabase first, builds the store afterwards and waits for its readHistory or
 * maintainStorage to finish. The results are then read from the store's records, latest or
 * storageMessage. The tests share nothing but m_root, which init replaces before every test.
 */
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "core/Sqlite.h"
#include "platform/AtomicFile.h"
#include "sources/collector/CollectorStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>

namespace {

using TestSupport::wait;

// The store puts this prefix in front of the error text when upkeep fails, so a failed run is told
// apart by its message.
const QString upkeepFailure = QStringLiteral("Datenpflege fehlgeschlagen: ");

// Sequence, source and power are the same in every record. Tests tell records apart by name, and
// those that keep the default device all belong to one measuring point.
CollectorRecord record(const QString& name, const QDateTime& received,
                       const QString& device = QStringLiteral("x"))
{
    CollectorRecord value;
    value.sequence = 1;
    value.source = QStringLiteral("Tapo");
    value.device = device;
    value.name = name;
    value.received = received;
    value.watts = 5;
    return value;
}

// The path is relative to the database folder, as HistoryDatabase takes it. A test that writes the
// file directly has to put m_root in front.
QString dayPath(const QString& folder, const QDate& day)
{
    return folder + QStringLiteral("/history-") + Dates::key(day) + QStringLiteral(".jsonl");
}

QStringList names(const QList<CollectorRecord>& records)
{
    QStringList result;
    for (const CollectorRecord& value : records)
        result.append(value.name);
    return result;
}

} // namespace

// Reading the recent collector days back, the newest value per measuring
// point, and the daily upkeep of the history database.
class CollectorHistoryTest : public QObject
{
    Q_OBJECT

    QString m_root;

    // Each call appends one batch of its own, so storing twice under the same path leaves a day in
    // two batches. The folding tests depend on that.
    void store(const QString& path, const QList<CollectorRecord>& records) const
    {
        HistoryDatabase(m_root).append(records, path);
    }

private slots:
    void init() { m_root = TestSupport::useFreshHome() + QStringLiteral("/data"); }

    void readsTheDaysOfTheLastWeek()
    {
        // Fifteen days are written, from 14 days back up to today, and only the last eight may
        // come back. Each record is named after its day, so one list of names proves both the
        // selection and the order.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDate today = Dates::day(now);
        for (int back = 14; back >= 0; --back) {
            const QDate day = today.addDays(-back);
            store(dayPath(QStringLiteral("Collector"), day),
                  {record(Dates::key(day), Dates::startOfDay(day).addSecs(3600))});
        }
        // This record is recent enough to be read, so only its folder can keep it out.
        store(dayPath(QStringLiteral("Tapo"), today), {record(QStringLiteral("not the collector's"), now)});

        CollectorStore collector(m_root, QString());
        wait(collector.readHistory());
        QStringList expected;
        // Seven days back up to and including today makes eight names, oldest first.
        for (int back = 7; back >= 0; --back)
            expected.append(Dates::key(today.addDays(-back)));
        QCOMPARE(names(collector.records()), expected);
    }

    // Sorted by time; equal times keep day and line order.
    void sortsStablyByReceiveTime()
    {
        const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
        const QDateTime noon = Dates::startOfDay(today.addDays(-1)).addSecs(12 * 3600);
        // Both files hold records received around the same noon, so the day in the path says
        // nothing about the order. The offsets are +60 and 0 seconds here and 0 and -60 in the
        // next file, which sorts to early, tie 1, tie 2, late. Tie 1 leads tie 2 because its file
        // is the older day.
        store(dayPath(QStringLiteral("Collector"), today.addDays(-2)),
              {record(QStringLiteral("late"), noon.addSecs(60)), record(QStringLiteral("tie 1"), noon)});
        store(dayPath(QStringLiteral("Collector"), today.addDays(-1)),
              {record(QStringLiteral("tie 2"), noon), record(QStringLiteral("early"), noon.addSecs(-60))});

        CollectorStore collector(m_root, QString());
        wait(collector.readHistory());
        QCOMPARE(names(collector.records()), (QStringList{QStringLiteral("early"), QStringLiteral("tie 1"),
                                                          QStringLiteral("tie 2"), QStringLiteral("late")}));
    }

    // The first read fills the store and the second one throws. The earlier list must survive
    // that, so records may be replaced only once every day has been read.
    void keepsTheRecordsWhenADayCannotBeRead()
    {
        const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
        store(dayPath(QStringLiteral("Collector"), today),
              {record(QStringLiteral("kept"), Dates::startOfDay(today))});
        CollectorStore collector(m_root, QString());
        wait(collector.readHistory());

        // A legacy day file whose last line is cut off.
        AtomicFile::write(m_root + QLatin1Char('/') + dayPath(QStringLiteral("Collector"), today.addDays(-1)),
                          R"([{"sequence":2,"source":"Tapo")");
        // Yesterday lies within the days read back, so the cut line is reached and the error comes
        // out through the awaited task.
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(collector.readHistory()));
        QCOMPARE(names(collector.records()), QStringList{QStringLiteral("kept")});
    }

    void keepsTheNewestRecordPerMeasuringPoint()
    {
        const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
        const QDateTime ten = Dates::startOfDay(today).addSecs(10 * 3600);
        // Three records share device x, at 10:00, 10:05 and 10:05, and one belongs to device y at
        // 9:00. For x the first of the two equal times wins, so a later line must be strictly
        // newer to replace it. The name plays no part in telling points apart.
        store(dayPath(QStringLiteral("Collector"), today),
              {record(QStringLiteral("b"), ten),
               record(QStringLiteral("a"), ten.addSecs(-3600), QStringLiteral("y")),
               record(QStringLiteral("b newest"), ten.addSecs(300)),
               record(QStringLiteral("b same time"), ten.addSecs(300))});

        CollectorStore collector(m_root, QString());
        wait(collector.readHistory());
        // The result follows neither line nor device order: a comes first although it was written
        // second and its device y sorts after x.
        QCOMPARE(names(collector.latest()), (QStringList{QStringLiteral("a"), QStringLiteral("b newest")}));
    }

    void foldsOldDaysAndCountsAllDays()
    {
        const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
        for (const QString& folder :
             {QStringLiteral("Collector"), QStringLiteral("Shelly"), QStringLiteral("Tapo")}) {
            // Three folders with 39 days each give 117 day files of a single batch.
            for (int back = 0; back < 39; ++back)
                store(dayPath(folder, today.addDays(-back)),
                      {record(folder, Dates::startOfDay(today.addDays(-back)))});
        }
        // Three old days bring the total to 120. Each gets two appends, so each has two batches to
        // fold.
        for (int back = 100; back < 103; ++back) {
            const QDateTime day = Dates::startOfDay(today.addDays(-back));
            store(dayPath(QStringLiteral("Collector"), today.addDays(-back)),
                  {record(QStringLiteral("old"), day)});
            store(dayPath(QStringLiteral("Collector"), today.addDays(-back)),
                  {record(QStringLiteral("old"), day.addSecs(60))});
        }

        CollectorStore collector(m_root, QString());
        wait(collector.maintainStorage());
        QCOMPARE(collector.storageMessage(),
                 QStringLiteral(
                     "SQLite geprüft · 120 Tagesverläufe · 3 ältere Tagesverläufe verlustfrei verdichtet"));
        // A second run finds the old days already folded: it counts 0 of them, while the total
        // stays at 120.
        wait(collector.maintainStorage());
        QCOMPARE(collector.storageMessage(),
                 QStringLiteral(
                     "SQLite geprüft · 120 Tagesverläufe · 0 ältere Tagesverläufe verlustfrei verdichtet"));
        // The folded day still reads back as two lines, one for each record appended, which is
        // what lossless means here.
        QCOMPARE(HistoryDatabase(m_root)
                     .read(dayPath(QStringLiteral("Collector"), today.addDays(-101)))
                     .count('\n'),
                 2);
    }

    // A damaged file is reported and left as it is: folding its days first
    // could carry the damage into rewritten pages.
    void foldsNothingInADamagedFile()
    {
        // An old day in two batches is what the previous test sees folded, so here only the damage
        // can prevent it.
        const QDate old = Dates::day(QDateTime::currentDateTimeUtc()).addDays(-120);
        const QString path = dayPath(QStringLiteral("Collector"), old);
        store(path, {record(QStringLiteral("one"), Dates::startOfDay(old))});
        store(path, {record(QStringLiteral("two"), Dates::startOfDay(old).addSecs(60))});

        const QString file = m_root + QStringLiteral("/history.sqlite3");
        qint64 damagedPage = 0;
        qint64 pageSize = 0;
        {
            // The connection and its statements end with this block, before the file is changed as
            // plain bytes.
            Sqlite::Connection db(file, QStringLiteral("test"), QStringLiteral("open failed"));
            // The damage goes into a table of its own, so history_batches stays readable for the
            // count at the end.
            db.execute("CREATE TABLE damage(x); INSERT INTO damage VALUES(randomblob(100));");
            Sqlite::Statement root = db.prepare("SELECT rootpage FROM sqlite_schema WHERE name='damage'");
            QVERIFY(root.step());
            damagedPage = root.integer(0);
            Sqlite::Statement size = db.prepare("PRAGMA page_size");
            QVERIFY(size.step());
            pageSize = size.integer(0);
        }
        QFile bytes(file);
        QVERIFY(bytes.open(QIODevice::ReadWrite));
        // SQLite numbers its pages from 1, so page n starts at (n - 1) times the page size: page 5
        // of 4096 bytes would start at 16384.
        QVERIFY(bytes.seek((damagedPage - 1) * pageSize));
        // A table's root page starts with its b-tree header, and 0xff is no valid page type, so
        // the integrity check must notice it.
        bytes.write(QByteArray(8, '\xff'));
        bytes.close();

        CollectorStore collector(m_root, QString());
        wait(collector.maintainStorage());
        // A failed check does not throw out of maintainStorage. The wait returns normally and the
        // failure is found in the message.
        QCOMPARE(collector.storageMessage(),
                 upkeepFailure + QStringLiteral("SQLite-Integritätsprüfung fehlgeschlagen."));

        Sqlite::Connection db(file, QStringLiteral("test"), QStringLiteral("open failed"));
        Sqlite::Statement rows = db.prepare("SELECT count(*), max(compressed) FROM history_batches");
        QVERIFY(rows.step());
        // Two rows with compressed at 0 mean both batches are still separate and neither was
        // rewritten.
        QCOMPARE(rows.integer(0), 2);
        QCOMPARE(rows.integer(1), 0);
    }
};

ENLUMO_TEST(CollectorHistoryTest)
#include "tst_CollectorHistory.moc"
