/*
 * Checks TapoArchive on real files and a real history database. A save takes two lists: the meters
 * that replace the devices file, and the samples that are appended to the history as one batch.
 * The tests read the file back through AtomicFile or load, and the batches through their own
 * HistoryDatabase. Before each test init sets up a new data folder and puts the clock back to
 * base; each call of archive() makes a new object on the same folder, which stands for a restart.
 */
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "platform/AtomicFile.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoError.h"
#include "support/Await.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

using TestSupport::failure;
using TestSupport::wait;

const QDateTime base(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Of the optional values just watts is set; the energy values, the device time and the switch
// state stay absent unless a test fills them in.
TapoMeter meter(const QString& id, const QDateTime& received,
                const QString& host = QStringLiteral("192.168.1.20"))
{
    TapoMeter value;
    value.id = id;
    value.host = host;
    value.name = QStringLiteral("Steckdose ") + id;
    value.model = QStringLiteral("P110");
    value.watts = 12.5;
    value.received = received;
    value.status = QStringLiteral("Aktuell");
    return value;
}

} // namespace

// The devices file and the day batches, in a data folder of the test's own
// with a real history database.
class TapoArchiveTest : public QObject
{
    Q_OBJECT

    QString m_root;
    QDateTime m_now;

    QString devicesFile() const { return m_root + QStringLiteral("/Tapo/devices.json"); }
    TapoArchive archive()
    {
        // Reads m_now at each call, so a test may move the time after the archive has been made.
        return TapoArchive(m_root, [this] { return m_now; });
    }
    // The samples of every batch of a day, batch by batch.
    QList<QList<TapoMeter>> batches(const QString& day) const
    {
        HistoryDatabase database(m_root);
        QList<QList<TapoMeter>> result;
        const QByteArray data =
            database.read(QStringLiteral("Tapo/history-") + day + QStringLiteral(".jsonl"));
        // The nested list keeps the border between saves: each inner list is what one save wrote.
        // The line break is put back before decoding, since the pieces come without it.
        for (const QByteArray& line : HistoryLines::batches(data))
            result.append(HistoryLines::decode<TapoMeter>(line + '\n'));
        return result;
    }

private slots:
    void init()
    {
        m_root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        m_now = base;
    }

    void noFileIsNoMeter()
    {
        TapoArchive store = archive();
        QCOMPARE(wait(store.load()), QList<TapoMeter>());
        // Loading must not create the folder; the first save does.
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/Tapo")));
        wait(store.save({meter("a", base)}, {}));
        QVERIFY(QFileInfo::exists(devicesFile()));
        AtomicFile::write(devicesFile(), "[]");
        QCOMPARE(wait(store.load()), QList<TapoMeter>());
    }

    void fileIsCompactWithSortedKeysAndOnlyPresentOptionals()
    {
        TapoMeter full = meter("a", base);
        full.todayKWh = 1.5;
        full.monthKWh = 42;
        full.deviceTime = QStringLiteral("2026-03-01 10:00:00");
        // A present false is written out, unlike an absent value, whose key is left out
        // altogether.
        full.isOn = false;
        TapoMeter sparse = meter("b", base.addMSecs(250));
        sparse.watts.reset();
        TapoArchive store = archive();
        wait(store.save({full, sparse}, {}));
        // The received value counts seconds since the start of 2001 in UTC: base is 1772355600 in
        // Unix time, less 978307200 gives 794048400. The 250 ms of the second meter appear as .25.
        QCOMPARE(
            AtomicFile::read(devicesFile()),
            QByteArray(R"([{"deviceTime":"2026-03-01 10:00:00","host":"192.168.1.20","id":"a","isOn":false,)"
                       R"("model":"P110","monthKWh":42,"name":"Steckdose a","received":794048400,)"
                       R"("status":"Aktuell","todayKWh":1.5,"watts":12.5},)"
                       R"({"host":"192.168.1.20","id":"b","model":"P110","name":"Steckdose b",)"
                       R"("received":794048400.25,"status":"Aktuell"}])"));
        // No backup copy beside it.
        QCOMPARE(QDir(m_root + QStringLiteral("/Tapo")).entryList(QDir::Files), QStringList{"devices.json"});
    }

    void loadedMetersAreLocalData()
    {
        TapoMeter offline = meter("b", base);
        offline.status = QStringLiteral("Offline");
        TapoMeter failed = meter("c", base);
        failed.status = QStringLiteral("Tapo hat die Leseanfrage abgelehnt.");
        TapoArchive first = archive();
        wait(first.save({meter("a", base), offline, failed}, {}));

        // A second object, so the meters come from the disk and not from what the first one may
        // hold in memory.
        TapoArchive restarted = archive();
        const QList<TapoMeter> loaded = wait(restarted.load());
        QCOMPARE(loaded.size(), 3);
        for (const TapoMeter& value : loaded) {
            QCOMPARE(value.status, QStringLiteral("Lokaler Datenstand"));
            // Not fresh even at the very second of its reception: stored data is never shown as
            // current, whatever status was saved.
            QVERIFY(!value.fresh(base));
        }
        // Apart from the status, a meter comes back equal in every compared value.
        TapoMeter expected = meter("a", base);
        expected.status = QStringLiteral("Lokaler Datenstand");
        QCOMPARE(loaded.first(), expected);
    }

    void invalidFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sentence"); // empty: any reader's complaint
        QByteArray a = TapoArchive::encode({meter("a", base)});
        const QString invalid = QStringLiteral("Ungültige lokale Tapo-Gerätedatei.");
        // The two entries differ in host and time, so the id alone decides what counts as a
        // duplicate.
        QTest::newRow("same id twice")
            << TapoArchive::encode({meter("a", base), meter("a", base.addSecs(5), "10.0.0.2")}) << invalid;
        QTest::newRow("public address") << TapoArchive::encode({meter("a", base, "8.8.8.8")}) << invalid;
        QTest::newRow("address with a blank")
            << TapoArchive::encode({meter("a", base, "10.0.0.2 ")}) << invalid;
        QTest::newRow("not JSON") << QByteArray("[{") << QString();
        QTest::newRow("an object") << QByteArray("{}") << QString();
        // The replace changes a in place, so later rows would see the altered bytes.
        QTest::newRow("date as text") << a.replace("794048400", "\"2026-03-01T09:00:00Z\"") << QString();
        QTest::newRow("element not an object") << QByteArray("[1]") << QString();
    }
    void invalidFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sentence);
        AtomicFile::write(devicesFile(), bytes);
        TapoArchive store = archive();
        const QString found = failure(store.load());
        // A damaged file must raise an error. Reading it as an empty list would look like having
        // no meters at all.
        QVERIFY(!found.isEmpty());
        if (!sentence.isEmpty())
            QCOMPARE(found, sentence);
        QVERIFY_THROWS_EXCEPTION(AppError, TapoArchive::decode(bytes));
    }

    // The gap is measured for each meter on its own, from its last written sample. Meter a is
    // written at 0 s, dropped at 30 and written again at 60; had the dropped sample counted, the
    // one at 60 would be only 30 s late and be lost too.
    void oneSamplePerMeterAndMinute()
    {
        TapoArchive store = archive();
        const QString day = Dates::key(base);
        wait(store.save({meter("a", base)}, {meter("a", base), meter("b", base)}));
        // A second read within the minute is dropped.
        wait(store.save({meter("a", base)}, {meter("a", base.addSecs(30)), meter("b", base.addSecs(60))}));
        wait(store.save({meter("a", base)}, {meter("a", base.addSecs(60))}));
        // Older than the last written one: dropped.
        wait(store.save({meter("a", base)}, {meter("b", base.addSecs(30))}));
        // Nothing to append: the file is written, the history is not touched.
        wait(store.save({meter("a", base), meter("b", base)}, {}));
        const QList<QList<TapoMeter>> written = batches(day);
        // Five saves give three batches: a save whose samples are all dropped leaves no empty
        // batch behind.
        QCOMPARE(written.size(), 3);
        QCOMPARE(written[0], (QList<TapoMeter>{meter("a", base), meter("b", base)}));
        QCOMPARE(written[1], QList<TapoMeter>{meter("b", base.addSecs(60))});
        QCOMPARE(written[2], QList<TapoMeter>{meter("a", base.addSecs(60))});
        QCOMPARE(wait(store.load()).size(), 2);

        // After a restart the first sample of each meter is written again.
        TapoArchive restarted = archive();
        // Just one second after the last written sample of a. The times are remembered in the
        // object and not read back from the history, so a new object writes it.
        wait(restarted.save({}, {meter("a", base.addSecs(61))}));
        QCOMPARE(batches(day).size(), 4);
    }

    void batchesAreFiledUnderTheDayOfSaving()
    {
        // 23:59:50 in Brussels (UTC+1 in winter), saved at 00:00:05 the next day.
        const QDateTime received(QDate(2026, 1, 14), QTime(22, 59, 50), Qt::UTC);
        // 15 seconds later is 23:00:05 UTC, which is already the next day in local time. The
        // sample keeps its own time, but the batch goes under the day of this clock.
        m_now = received.addSecs(15);
        TapoArchive store = archive();
        wait(store.save({}, {meter("a", received)}));
        QCOMPARE(batches("2026-01-14"), QList<QList<TapoMeter>>());
        QCOMPARE(batches("2026-01-15"), QList<QList<TapoMeter>>{{meter("a", received)}});
    }

    void aRefusedBatchIsWrittenAgainNextTime()
    {
        TapoArchive store = archive();
        // A folder in the place of the database file keeps SQLite from opening it, so the append
        // must fail.
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/history.sqlite3")));
        try {
            wait(store.save({meter("a", base)}, {meter("a", base)}));
            QFAIL("the history took a batch it cannot hold");
        } catch (const std::exception&) {
        }
        // The devices file is replaced all the same.
        QCOMPARE(wait(store.load()).size(), 1);
        QVERIFY(QDir(m_root + QStringLiteral("/history.sqlite3")).removeRecursively());
        // Only 10 s after the refused sample. It would be dropped if the refused one had been
        // remembered as written, so the time may be noted only after the history has taken the
        // batch.
        wait(store.save({meter("a", base)}, {meter("a", base.addSecs(10))}));
        QCOMPARE(batches(Dates::key(base)).size(), 1);
    }

    void aFailedWriteLeavesThePreviousFile()
    {
        TapoArchive store = archive();
        wait(store.save({meter("a", base)}, {}));
        const QByteArray previous = AtomicFile::read(devicesFile());
        QList<TapoMeter> many;
        for (int i = 0; i < 50; ++i)
            many.append(meter(QString::number(i), base));
        {
            // The limit leaves room for ten bytes more than the old file, far too little for 50
            // meters. It ends with this block, so the checks below run without it.
            const TestSupport::FileSizeLimit limit(previous.size() + 10);
            try {
                wait(store.save(many, many));
                QFAIL("wrote beyond the limit");
            } catch (const AppError&) {
            }
        }
        QCOMPARE(AtomicFile::read(devicesFile()), previous);
        // The samples of the failed save are not in the history either.
        QCOMPARE(batches(Dates::key(base)), QList<QList<TapoMeter>>());
    }
};

ENLUMO_TEST(TapoArchiveTest)
#include "tst_TapoArchive.moc"
