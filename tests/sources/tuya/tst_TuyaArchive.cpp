/*
 * These tests drive a TuyaArchive on a fresh data folder and then check what it stored: the device
 * and statistics files byte by byte or by loading them again, the day batches through a second
 * HistoryDatabase on the same folder. The archive takes its time from m_now, so a test sets the
 * day of saving by changing that member. A new archive() on the same folder stands for a restart,
 * because it shares only the stored data with the earlier one.
 */
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "platform/AtomicFile.h"
#include "sources/tapo/TapoError.h"
#include "sources/tuya/TuyaArchive.h"
#include "support/Await.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

using TestSupport::wait;

const QDateTime base(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Two sockets with the same id and time compare equal, so the expected lists below can be built
// with the same call as the input.
TuyaMeter socket(const QString& id, const QDateTime& received)
{
    return TuyaMeter{
        id, QStringLiteral("Steckdose ") + id, 12.5, 230.0, 0.25, received, true, TuyaMeter::cloudStatus};
}

// Runs the task to its end and returns the error text, or an empty string when it finished
// normally. Exceptions not derived from std::exception pass through and fail the test.
template <typename T> QString failure(QCoro::Task<T> task)
{
    try {
        wait(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return {};
}

} // namespace

// The devices and statistics files and the day batches, in a data folder of
// the test's own with a real history database.
class TuyaArchiveTest : public QObject
{
    Q_OBJECT

    QString m_root;
    QDateTime m_now;

    QString file(const char* name) const { return m_root + QStringLiteral("/Tuya/") + QLatin1String(name); }
    TuyaArchive archive()
    {
        // The clock reads m_now at the time of each call, so a change to m_now also reaches an
        // archive that already exists.
        return TuyaArchive(m_root, [this] { return m_now; });
    }
    QList<QList<TuyaMeter>> batches(const QString& day) const
    {
        // A database object of its own reads what was really stored, not what the archive still
        // holds in memory. Decoding line by line keeps the batch limits: one inner list for each
        // save that wrote something. A day without data gives an empty list.
        HistoryDatabase database(m_root);
        QList<QList<TuyaMeter>> result;
        const QByteArray data =
            database.read(QStringLiteral("Tuya/history-") + day + QStringLiteral(".jsonl"));
        for (const QByteArray& line : HistoryLines::batches(data))
            result.append(HistoryLines::decode<TuyaMeter>(line + '\n'));
        return result;
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no row finds files left by
    // another.
    void init()
    {
        m_root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        m_now = base;
    }

    void devicesFileIsCompactSortedAndLoadsAsLocalData()
    {
        TuyaArchive store = archive();
        QCOMPARE(wait(store.load()), QList<TuyaMeter>());
        TuyaMeter sparse = socket("b", base.addMSecs(250));
        sparse.watts.reset();
        sparse.volts.reset();
        sparse.amps.reset();
        wait(store.save({socket("a", base), sparse}, {}));
        // Values that are not set are left out instead of written as null, and 230.0 is written as
        // 230. The time is a number of seconds since 2001-01-01 UTC: base gives 794048400, and 250
        // ms more gives 794048400.25.
        QCOMPARE(
            AtomicFile::read(file("devices.json")),
            QByteArray(R"([{"amps":0.25,"id":"a","name":"Steckdose a","online":true,"received":794048400,)"
                       R"("status":"Cloud-Abruf erfolgreich","volts":230,"watts":12.5},)"
                       R"({"id":"b","name":"Steckdose b","online":true,"received":794048400.25,)"
                       R"("status":"Cloud-Abruf erfolgreich"}])"));
        QCOMPARE(QDir(m_root + QStringLiteral("/Tuya")).entryList(QDir::Files), QStringList{"devices.json"});

        const QList<TuyaMeter> loaded = wait(archive().load());
        QCOMPARE(loaded.size(), 2);
        for (const TuyaMeter& meter : loaded) {
            QCOMPARE(meter.status, QStringLiteral("Lokaler Datenstand"));
            // The received time equals base, yet the meter is not fresh: data loaded from disk
            // must not pass for a current reading.
            QVERIFY(!meter.fresh(base));
        }
        QVERIFY(!loaded[1].watts);
        QCOMPARE(loaded[0].watts, 12.5);
    }

    void invalidDevicesFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sentence"); // empty: any reader's complaint
        const QString invalid = QStringLiteral("Ungültige Tuya-Gerätedatei.");
        // encode() builds well-formed JSON here, so these three rows can fail only on the ids,
        // which must be unique, not empty and without a dash.
        QTest::newRow("same id twice")
            << TuyaArchive::encode({socket("a", base), socket("a", base.addSecs(5))}) << invalid;
        QTest::newRow("dash in id") << TuyaArchive::encode({socket("a-b", base)}) << invalid;
        QTest::newRow("empty id") << TuyaArchive::encode({socket("", base)}) << invalid;
        QTest::newRow("not JSON") << QByteArray("[{") << QString();
        QTest::newRow("an object") << QByteArray("{}") << QString();
        // The three measured values are missing too, but the test above shows that those may be
        // absent; online may not.
        QTest::newRow("no online") << QByteArray(R"([{"id":"a","name":"x","received":1,"status":"s"}])")
                                   << QString();
    }
    void invalidDevicesFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sentence);
        AtomicFile::write(file("devices.json"), bytes);
        const QString found = failure(archive().load());
        QVERIFY(!found.isEmpty());
        if (!sentence.isEmpty())
            QCOMPARE(found, sentence);
    }

    void oneSamplePerSocketAndMinute()
    {
        TuyaArchive store = archive();
        const QString day = Dates::key(base);
        // m_now stays at base throughout, so the spacing comes from the received times. The second
        // save drops a at 30 s and keeps b at 60 s, which leaves a batch with b alone. The third
        // keeps a at 60 s, although the dropped sample was only 30 s earlier: dropped samples do
        // not delay the next one. The empty save adds no batch.
        wait(store.save({}, {socket("a", base), socket("b", base)}));
        // A second read within the minute is dropped.
        wait(store.save({}, {socket("a", base.addSecs(30)), socket("b", base.addSecs(60))}));
        wait(store.save({}, {socket("a", base.addSecs(60))}));
        wait(store.save({}, {}));
        const QList<QList<TuyaMeter>> written = batches(day);
        QCOMPARE(written.size(), 3);
        QCOMPARE(written[0], (QList<TuyaMeter>{socket("a", base), socket("b", base)}));
        QCOMPARE(written[1], QList<TuyaMeter>{socket("b", base.addSecs(60))});
        QCOMPARE(written[2], QList<TuyaMeter>{socket("a", base.addSecs(60))});

        // After a launch the first sample is written again, a minute or not.
        TuyaArchive restarted = archive();
        wait(restarted.save({}, {socket("a", base.addSecs(61))}));
        QCOMPARE(batches(day).size(), 4);
    }

    // The clock at saving picks the day, while the sample keeps its own received time. In UTC both
    // moments fall on 14 January, so the day must be cut in local time.
    void batchesAreFiledUnderTheDayOfSaving()
    {
        // 23:59:50 in Brussels (UTC+1 in winter), saved at 00:00:05 the next day.
        const QDateTime received(QDate(2026, 1, 14), QTime(22, 59, 50), Qt::UTC);
        m_now = received.addSecs(15);
        wait(archive().save({}, {socket("a", received)}));
        QCOMPARE(batches("2026-01-14"), QList<QList<TuyaMeter>>());
        QCOMPARE(batches("2026-01-15"), QList<QList<TuyaMeter>>{{socket("a", received)}});
    }

    void statisticsFile()
    {
        TuyaArchive store = archive();
        QCOMPARE(wait(store.loadStatistics()), QList<TuyaStatistics>());
        // The first and third records share device and period and differ in kind, and the third
        // has no values. All must come back separately and in order.
        const QList<TuyaStatistics> records{{"a", "2024", "months", {{"202401", 1.5}}, base},
                                            {"a", "202401", "days", {{"20240101", 0.5}}, base},
                                            {"a", "2024", "days", {}, base}};
        wait(store.saveStatistics(records));
        QCOMPARE(wait(archive().loadStatistics()), records);

        AtomicFile::write(file("statistics.json"), "[{\"device\":\"a\"}]");
        QVERIFY(!failure(archive().loadStatistics()).isEmpty());
    }

    void aFailedWriteLeavesThePreviousFiles()
    {
        TuyaArchive store = archive();
        const QList<TuyaStatistics> one{{"a", "2024", "months", {{"202401", 1.5}}, base}};
        wait(store.save({socket("a", base)}, {}));
        wait(store.saveStatistics(one));
        const QByteArray devices = AtomicFile::read(file("devices.json"));
        QList<TuyaMeter> many;
        QList<TuyaStatistics> records;
        for (int i = 0; i < 50; ++i) {
            many.append(socket(QString::number(i), base));
            records.append({QString::number(i), "2024", "months", {{"202401", 1.5}}, base});
        }
        {
            // The limit leaves 10 bytes above the present devices file, far too few for 50 meters.
            // The block ends its lifetime before the checks below open the files and the database.
            const TestSupport::FileSizeLimit limit(devices.size() + 10);
            QVERIFY(!failure(store.save(many, many)).isEmpty());
            QVERIFY(!failure(store.saveStatistics(records)).isEmpty());
        }
        QCOMPARE(AtomicFile::read(file("devices.json")), devices);
        QCOMPARE(wait(store.loadStatistics()), one);
        // The failed save must not leave its samples in the history either.
        QCOMPARE(batches(Dates::key(base)), QList<QList<TuyaMeter>>());
    }
};

// The class is defined in a .cpp file, so the .moc file must be included after it for the Q_OBJECT
// code to link.
ENLUMO_TEST(TuyaArchiveTest)
#include "tst_TuyaArchive.moc"
