/*
 * Tests the history database, which keeps batches of readings, one JSON array per line, under day
 * paths such as Tapo/history-2026-01-01.jsonl. The tests write through append, record or the
 * import of old day files, then look at the result through read and entries. Many of them also
 * look from outside, through the sqlite3 tool, plain SQLite calls and zlib, so that an error
 * shared by the writing and reading code cannot hide itself. Each test takes a fresh data folder
 * and keeps its path in root. Later tests cover compaction, export, and several connections
 * working on one file at once.
 */
#include "core/DataError.h"
#include "core/Deflate.h"
#include "core/HistoryDatabase.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

namespace {

// The smallest record that append and record can take here: it turns itself into the JSON object
// that is stored.
struct Reading
{
    QString device;
    double watts = 0;
    // QJsonObject keeps its keys sorted, so device comes before watts in the stored line.
    QJsonObject toJson() const
    {
        return {{QStringLiteral("device"), device}, {QStringLiteral("watts"), watts}};
    }
};

// The message of the AppError that the call throws; empty when it throws none.
template <typename F> QString failure(F call)
{
    // Other exception types pass through. The empty result stands for success, so tests can
    // compare it with QString() where nothing should be thrown.
    try {
        call();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Reads the file back with the sqlite3 command-line tool.
QString sqlite(const QString& database, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, sql});
    // A helper that returns text cannot use QVERIFY, so a tool that is absent, fails or takes over
    // 30 seconds ends the whole test run.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("sqlite3 failed: %s", process.readAllStandardError().constData());
    // The tool ends its output with a line feed; trimming lets a single value be compared
    // directly. Line feeds between rows stay.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Each call asks for a fresh home, so a test calls this once and passes the result on. Only the
// path is built: the Enlumo folder itself does not exist yet.
QString dataFolder()
{
    return TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
}

QString databaseFile(const QString& root)
{
    return root + QStringLiteral("/history.sqlite3");
}

// Inflates with zlib directly, not through the application's own helper.
QByteArray inflateRaw(const QByteArray& stream)
{
    z_stream z{};
    // Negative window bits tell zlib to expect a bare deflate stream, without the zlib header and
    // checksum.
    inflateInit2(&z, -15);
    // The output gets one mebibyte in a single pass. A longer result would not reach the end of
    // the stream and would be reported as damaged.
    QByteArray out(1 << 20, Qt::Uninitialized);
    // The cast is needed because zlib declares its input pointer without const; inflate does not
    // write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    inflateEnd(&z);
    // A cut stream may have produced some bytes already; the marker keeps them from passing for a
    // whole result.
    return result == Z_STREAM_END ? out : QByteArray("(damaged)");
}

// Gives the blob of the first row found for the day, so it fits a day that compaction has folded
// into one row. A day without rows gives an empty array.
QByteArray storedBlob(const QString& database, const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM history_batches WHERE path=?", -1, &statement, nullptr);
    const QByteArray utf8 = path.toUtf8();
    sqlite3_bind_text(statement, 1, utf8.constData(), -1, SQLITE_TRANSIENT);
    QByteArray blob;
    // The column pointer is valid only until the statement is stepped again or finalized, so the
    // bytes are copied out first.
    if (sqlite3_step(statement) == SQLITE_ROW)
        blob = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                          sqlite3_column_bytes(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return blob;
}

// Replaces a day's batch through a connection of the test's own.
void replaceBlob(const QString& database, const QString& path, const QByteArray& blob, int compressed)
{
    // The update reaches all rows of the day. The flag has to say what the bytes are meant to be,
    // since a value of 1 makes read inflate them.
    sqlite3* db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "UPDATE history_batches SET data=?, compressed=? WHERE path=?", -1, &statement,
                       nullptr);
    const QByteArray utf8 = path.toUtf8();
    sqlite3_bind_blob64(statement, 1, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, compressed);
    sqlite3_bind_text(statement, 3, utf8.constData(), -1, SQLITE_TRANSIENT);
    // QCOMPARE leaves by a plain return, so a helper that uses it has to return void; the same
    // goes for the two helpers below.
    QCOMPARE(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Makes the parent folders as needed and replaces an existing file. The bytes are flushed when
// file goes out of scope, before the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Must come after writeFile, because writing sets the modification time anew.
void setModified(const QString& path, qint64 seconds, long nanoseconds)
{
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A key inside the database, relative to the data folder. No file of this name needs to exist on
// disk.
const QString tapoDay = QStringLiteral("Tapo/history-2026-01-01.jsonl");

} // namespace

class HistoryDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    // None of the three parent folders exists beforehand, so opening has to make them as well as
    // the file.
    void openCreatesTheFileInWalModeWithItsSchema()
    {
        const QString root = dataFolder() + QStringLiteral("/not/yet/there");
        {
            // The inner scope closes the connection, so what the tool reads afterwards is what was
            // left on disk.
            HistoryDatabase database(root);
        }
        const QString file = databaseFile(root);
        // WAL mode is recorded in the file itself, which is why another process can ask for it.
        QCOMPARE(sqlite(file, "PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(sqlite(file, "PRAGMA user_version"), QStringLiteral("1"));
        // Sorting in the inner query gives the joined names a fixed order, so tables, indexes and
        // other objects compare as one string.
        QCOMPARE(sqlite(file, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                              "WHERE name LIKE 'history%' ORDER BY name)"),
                 QStringLiteral("history_batches history_files history_migrations history_path history_seen "
                                "history_sync"));
        // A second open finds everything in place.
        HistoryDatabase again(root);
        QCOMPARE(again.integrity(), QStringLiteral("ok"));
    }

    void theSameBatchIsStoredOnceForItsDay()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        // The whole number 3 is written as 3 and not as 3.0, which the expected line below relies
        // on.
        const QList<Reading> readings{{QStringLiteral("plug/1"), 12.5}, {QStringLiteral("plug/2"), 3}};
        database.append(readings, tapoDay);
        database.append(readings, tapoDay);
        // Another key order, spacing and an escaped "/" are the same batch.
        database.append(QByteArray(R"([ {"watts":12.5, "device":"plug\/1"}, {"watts":3,"device":"plug/2"} ])"
                                   "\n"),
                        tapoDay);
        const QByteArray line = R"([{"device":"plug/1","watts":12.5},{"device":"plug/2","watts":3}])"
                                "\n";
        QCOMPARE(database.read(tapoDay), line);
        // An entry holds the path, the revision and the size in bytes. Three appends of one batch
        // leave revision 1, and the size includes the line feed.
        QCOMPARE(database.entries(), (QList<HistoryDatabase::Entry>{{tapoDay, 1, line.size()}}));

        // The digest is SHA-256 of the compact form with sorted keys.
        const QString file = databaseFile(root);
        // The line feed is not part of what is hashed, so it is chopped off first.
        QCOMPARE(sqlite(file, "SELECT digest FROM history_seen"),
                 QString::fromLatin1(
                     QCryptographicHash::hash(line.chopped(1), QCryptographicHash::Sha256).toHex()));

        // Another day stores it too.
        database.append(readings, QStringLiteral("Tuya/history-2026-01-01.jsonl"));
        // Digests count per day: the same batch under a second path makes a second row.
        QCOMPARE(sqlite(file, "SELECT count(*) FROM history_batches"), QStringLiteral("2"));
    }

    // Passes several days in one call and checks that repeats are dropped within the call, between
    // its parts and against what was stored before.
    void aTicksDaysAreStoredTogetherAndDeduplicatedAsBefore()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        database.append(QByteArray("[1]\n"), tapoDay);
        const QString shellyDay = QStringLiteral("Shelly/history-2026-01-01.jsonl");
        const QList<HistoryDatabase::DayData> tick{
            // [1] was stored before; [2] comes twice, once in another spelling.
            {tapoDay, "[1]\n[2]\n[ 2 ]\n"},
            // The same line is a batch of its own for another day.
            {shellyDay, "[2]\n"},
            // A day given again: its new lines follow, its repeats are dropped.
            {tapoDay, "[3]\n[2]\n"},
            // A day with nothing to add gets no entry.
            {QStringLiteral("Shelly/history-2026-01-02.jsonl"), ""},
        };
        database.append(tick);
        // The order is that of first arrival: [1] from before, [2] from the first part of the
        // tick, [3] from the later one.
        QCOMPARE(database.read(tapoDay), QByteArray("[1]\n[2]\n[3]\n"));
        QCOMPARE(database.read(shellyDay), QByteArray("[2]\n"));
        // Entries come sorted by path, so Shelly stands before Tapo. Each line such as "[1]\n" has
        // 4 bytes, which makes 12 for three.
        const QList<HistoryDatabase::Entry> entries{{shellyDay, 1, 4}, {tapoDay, 3, 12}};
        QCOMPARE(database.entries(), entries);

        // The whole tick again adds nothing.
        database.append(tick);
        QCOMPARE(database.entries(), entries);
        // Three batches for Tapo and one for Shelly, with one digest each. The digest of [2] is
        // there twice, once per day.
        QCOMPARE(sqlite(databaseFile(root), "SELECT count(*) || ',' || (SELECT count(*) FROM history_seen) "
                                            "FROM history_batches"),
                 QStringLiteral("4,4"));
    }

    // Each row is the last day of a tick whose other days are good, and each fails at a different
    // stage: path, content, line end or SQL statement.
    void aFailingTickStoresNoneOfItsDays_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        const QString day = QStringLiteral("Tuya/history-2026-01-02.jsonl");
        // The data is valid here, so the path alone is the reason for the refusal.
        QTest::newRow("invalid path")
            << "Tuya/../history-2026-01-02.jsonl" << QByteArray("[9]\n") << "Ungültiger Historienpfad.";
        QTest::newRow("line not an array")
            << day << QByteArray("[9]\n{}\n") << "Historienzeile ist kein Messwert-Array.";
        QTest::newRow("unfinished line")
            << day << QByteArray("[9]") << "Unvollständige letzte Historienzeile.";
        // This row passes all checks of path and JSON and fails only in the trigger that the test
        // installs.
        QTest::newRow("statement failing") << day << QByteArray("[9]\n[\"boom\"]\n") << "Messdatenbank: nein";
    }
    void aFailingTickStoresNoneOfItsDays()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        const QString root = dataFolder();
        HistoryDatabase database(root);
        // The data column holds a blob, so it is cast to text for LIKE. The word given to RAISE
        // comes back as the SQLite error message, behind the prefix "Messdatenbank: ".
        sqlite(databaseFile(root),
               "CREATE TRIGGER refuse BEFORE INSERT ON history_batches "
               "WHEN CAST(NEW.data AS TEXT) LIKE '%boom%' BEGIN SELECT RAISE(ABORT, 'nein'); END;");
        // The good days go in front of the failing one, so that there is something to undo when it
        // fails.
        const QList<HistoryDatabase::DayData> good{
            {tapoDay, "[1]\n"}, {QStringLiteral("Shelly/history-2026-01-01.jsonl"), "[2]\n"}};
        QCOMPARE(failure([&] {
                     database.append(good + QList<HistoryDatabase::DayData>{{path, data}});
                 }),
                 message);
        QVERIFY(database.entries().isEmpty());
        // No digest stayed behind: the good days can still be stored.
        database.append(good);
        // Had a digest survived the failed tick, its batch would now count as seen and be dropped,
        // leaving fewer than two days.
        QCOMPARE(database.entries().size(), 2);
    }

    void recordWritesSeveralDayFilesOfOneFolderTogether()
    {
        const QString root = dataFolder();
        // Builds an absolute day file path; record has to work out both the data folder and the
        // day path from it.
        const auto dayFile = [&](const QString& folder, int day) {
            return folder + QStringLiteral("/Shelly/history-2026-01-0%1.jsonl").arg(day);
        };
        using DayFiles = QList<std::pair<QString, QList<Reading>>>;
        // Without readings nothing is opened, so not even the data folder appears.
        HistoryDatabase::record(DayFiles{{dayFile(root, 1), {}}});
        QVERIFY(!QFileInfo::exists(root));

        const Reading a{QStringLiteral("a"), 1};
        const Reading b{QStringLiteral("b"), 2};
        HistoryDatabase::record(
            DayFiles{{dayFile(root, 1), {a, b}}, {dayFile(root, 2), {b}}, {dayFile(root, 3), {}}});
        // The third day has no readings and gets no entry, so two remain. Each HistoryDatabase
        // here is a temporary that closes again at the end of its statement.
        QCOMPARE(HistoryDatabase(root).entries(QStringLiteral("Shelly")).size(), 2);
        QCOMPARE(HistoryDatabase(root).read(QStringLiteral("Shelly/history-2026-01-02.jsonl")),
                 QByteArray("[{\"device\":\"b\",\"watts\":2}]\n"));

        // Day files of two data folders are refused before either is touched.
        const QString other = root + QStringLiteral("/../other");
        QCOMPARE(failure([&] {
                     HistoryDatabase::record(DayFiles{{dayFile(root, 4), {a}}, {dayFile(other, 4), {a}}});
                 }),
                 QStringLiteral("Ungültiger Historienpfad."));
        // Neither folder may change: the count in the first stays at two, and the second is not
        // even created.
        QCOMPARE(HistoryDatabase(root).entries().size(), 2);
        QVERIFY(!QFileInfo::exists(other));
    }

    // A valid path is one known folder, a slash, and a name that starts with history- and ends in
    // .jsonl.
    void dayPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("Tapo") << tapoDay << true;
        QTest::newRow("Collector") << "Collector/history-2026-12-14.jsonl" << true;
        // The part between prefix and ending is not checked as a date, so a word is accepted.
        QTest::newRow("Aktuell, no day key checked") << "Aktuell/history-whatever.jsonl" << true;
        QTest::newRow("sub-folder") << "Tapo/sub/history-2026-01-01.jsonl" << false;
        QTest::newRow("unknown folder") << "Unknown/history-2026-01-01.jsonl" << false;
        QTest::newRow("folder in other case") << "tapo/history-2026-01-01.jsonl" << false;
        QTest::newRow("no history- prefix") << "Tapo/day-2026-01-01.jsonl" << false;
        QTest::newRow(".json") << "Tapo/history-2026-01-01.json" << false;
        QTest::newRow("dot-dot") << "Tapo/../history-2026-01-01.jsonl" << false;
        QTest::newRow("leading slash") << "/Tapo/history-2026-01-01.jsonl" << false;
        QTest::newRow("doubled slash") << "Tapo//history-2026-01-01.jsonl" << false;
        // A colon makes the path invalid even though many file systems allow it in a name. The
        // import test below meets such a file.
        QTest::newRow("colon") << "Tapo/history-2026:01.jsonl" << false;
        QTest::newRow("backslash") << "Tapo\\history-2026-01-01.jsonl" << false;
        QTest::newRow("top level") << "history-2026-01-01.jsonl" << false;
        QTest::newRow("empty") << "" << false;
    }
    void dayPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        HistoryDatabase database(dataFolder());
        // The call runs inside a lambda so that its message can be compared for valid and invalid
        // rows alike.
        const QString message = failure([&] {
            database.append(QList<Reading>{{QStringLiteral("a"), 1}}, path);
        });
        QCOMPARE(message, valid ? QString() : QStringLiteral("Ungültiger Historienpfad."));
        // The count shows that a refused path left nothing behind and that an accepted one really
        // was stored.
        QCOMPARE(database.entries().size(), valid ? 1 : 0);
        // An empty list does nothing, whatever the path.
        database.append(QList<Reading>{}, path);
    }

    // The bad line comes after at least one good one, so storing line by line without a rollback
    // would leave something behind.
    void aFailingAppendStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("third line an object")
            << QByteArray("[1]\n[2]\n{\"a\":1}\n") << "Historienzeile ist kein Messwert-Array.";
        QTest::newRow("no final line feed")
            << QByteArray("[1]\n[2]") << "Unvollständige letzte Historienzeile.";
        // The empty message marks the row that is expected to throw a JsonError; its text comes
        // from the parser and is not compared.
        QTest::newRow("no JSON") << QByteArray("[1]\n[2,\n") << "";
    }
    void aFailingAppendStoresNothing()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        HistoryDatabase database(dataFolder());
        // The exception macro needs a type and not a message, hence the two branches.
        if (message.isEmpty())
            QVERIFY_THROWS_EXCEPTION(JsonError, database.append(data, tapoDay));
        else
            QCOMPARE(failure([&] { database.append(data, tapoDay); }), message);
        QVERIFY(database.entries().isEmpty());
    }

    void aStatementFailingMidwayRollsTheWholeAppendBack()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        // The trigger lets [1] in and stops the second line, so the failure comes with one insert
        // of the same append already done.
        sqlite(databaseFile(root),
               "CREATE TRIGGER refuse BEFORE INSERT ON history_batches "
               "WHEN CAST(NEW.data AS TEXT) LIKE '%boom%' BEGIN SELECT RAISE(ABORT, 'nein'); END;");
        QCOMPARE(failure([&] { database.append(QByteArray("[1]\n[\"boom\"]\n"), tapoDay); }),
                 QStringLiteral("Messdatenbank: nein"));
        QVERIFY(database.entries().isEmpty());
        // The first line's digest went with it: the line can still be stored.
        database.append(QByteArray("[1]\n"), tapoDay);
        QCOMPARE(database.read(tapoDay), QByteArray("[1]\n"));
    }

    void listsAndReadsDays()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        // The later day is stored first, so the sorted listing below cannot come from insertion
        // order. The blank line between the batches is skipped and does not count as an error.
        database.append(QByteArray("[1]\n\n[2]\n"), QStringLiteral("Tapo/history-2026-01-02.jsonl"));
        database.append(QByteArray("[3]\n"), tapoDay);
        database.append(QByteArray("[4]\n"), QStringLiteral("Collector/history-2026-01-01.jsonl"));

        QStringList all;
        for (const auto& entry : database.entries())
            all << entry.path;
        QCOMPARE(all, (QStringList{"Collector/history-2026-01-01.jsonl", tapoDay,
                                   "Tapo/history-2026-01-02.jsonl"}));
        QCOMPARE(database.entries(QStringLiteral("Tapo")).size(), 2);
        // The folder has to match in full: Tap is a prefix of Tapo and finds nothing.
        QVERIFY(database.entries(QStringLiteral("Tap")).isEmpty());

        QCOMPARE(database.read(QStringLiteral("Tapo/history-2026-01-02.jsonl")), QByteArray("[1]\n[2]\n"));
        // A day that was never stored reads as empty; it is no error.
        QCOMPARE(database.read(QStringLiteral("Tuya/history-2020-01-01.jsonl")), QByteArray());

        // A day path that no writer could have stored is damage.
        sqlite(databaseFile(root), "INSERT INTO history_files(path) VALUES('Tapo/../x.jsonl')");
        // One bad row makes the whole listing fail instead of being left out.
        QCOMPARE(failure([&] { database.entries(); }),
                 QStringLiteral("Ungültiger Pfad in der Messdatenbank."));
    }

    void readRefusesOversizedOrDamagedDays()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        database.append(QByteArray("[1]\n"), tapoDay);
        const QString day = QStringLiteral("Tapo/history-2026-01-02.jsonl");
        database.append(QByteArray("[1]\n"), day);
        const QString file = databaseFile(root);

        // A small stream that inflates past the limit is stopped there.
        const QByteArray bomb = Deflate::compress(QByteArray(HistoryDatabase::maximumDayBytes + 1, ' '));
        // One byte more than the limit, all spaces, packs into less than a megabyte. A check of
        // the stored size would not notice it, so the limit has to hold while inflating.
        QVERIFY(bomb.size() < 1000000);
        replaceBlob(file, tapoDay, bomb, 1);
        QCOMPARE(failure([&] { database.read(tapoDay); }), QStringLiteral("Tageshistorie über 100 MB."));

        // A damaged or cut stream is refused, not read as far as it goes.
        replaceBlob(file, tapoDay, QByteArray("not deflate"), 1);
        // The same call gave another error a moment ago: an oversized day has its own message, a
        // broken stream is a DataError.
        QVERIFY_THROWS_EXCEPTION(DataError, database.read(tapoDay));
        // The first bytes are valid deflate, but without the last two the stream never reaches its
        // end mark.
        replaceBlob(file, tapoDay, Deflate::compress("[1]\n[2]\n").chopped(2), 1);
        QVERIFY_THROWS_EXCEPTION(DataError, database.read(tapoDay));

        // This block is plain, not compressed, and is turned away for its own size with a
        // different message. Turning synchronous off spares the wait for the disk on a hundred
        // megabytes that need not survive.
        sqlite(file,
               QStringLiteral("PRAGMA synchronous=OFF; UPDATE history_batches SET data=zeroblob(100000001) "
                              "WHERE path='%1'")
                   .arg(day));
        QCOMPARE(failure([&] { database.read(day); }), QStringLiteral("Historienblock zu groß."));
    }

    // Both files belong to one day: the .json and the .jsonl form end up under the same .jsonl
    // path.
    void legacyDayFilesComeInOnceAndAgainWhenChanged()
    {
        const QString root = dataFolder();
        const QString jsonl = root + QStringLiteral("/Tapo/history-2025-03-01.jsonl");
        const QString json = root + QStringLiteral("/Tapo/history-2025-03-01.json");
        // Two lines of 10 bytes each, which is the 20 in the stamp and in the entry below.
        writeFile(jsonl, "[{\"w\":1}]\n[{\"w\":2}]\n");
        // The same batch as the second line; as a name it sorts first.
        writeFile(json, "[{\"w\":2}]");
        // Neither this name nor the .txt ending makes a day file. Both contents would fail as
        // history, so a wrong pick would show.
        writeFile(root + QStringLiteral("/Tapo/devices.json"), "{}");
        writeFile(root + QStringLiteral("/Tapo/history-2025-03-01.txt"), "nonsense");
        // Writing would leave the current time; fixed times make the recorded stamps predictable.
        setModified(jsonl, 1700000000, 500000000);
        setModified(json, 1700000001, 0);

        HistoryDatabase database(root);
        // The result counts files, not batches. Both count, although the second brings just one
        // new line.
        QCOMPARE(database.migrateLegacy().imported, 2);
        const QString day = QStringLiteral("Tapo/history-2025-03-01.jsonl");
        QCOMPARE(database.entries(), (QList<HistoryDatabase::Entry>{{day, 2, 20}}));
        // The .json file is read first and gives w 2; of the .jsonl lines only w 1 is then new, so
        // the order differs from that in the file.
        QCOMPARE(database.read(day), QByteArray("[{\"w\":2}]\n[{\"w\":1}]\n"));
        const QString file = databaseFile(root);
        // A stamp is the size, a colon and the modification time. 500000000 nanoseconds appear as
        // .5 and a whole second as .0.
        QCOMPARE(sqlite(file, "SELECT path || '=' || stamp FROM history_migrations ORDER BY path"),
                 QStringLiteral("Tapo/history-2025-03-01.json=9:1700000001.0\n"
                                "Tapo/history-2025-03-01.jsonl=20:1700000000.5"));

        // Both stamps still match, so neither file is imported again.
        QCOMPARE(database.migrateLegacy().imported, 0);

        // A changed file comes in again; only its new line is added.
        writeFile(jsonl, "[{\"w\":1}]\n[{\"w\":2}]\n[{\"w\":3}]\n");
        // Size and time both differ from the recorded stamp now: 30 bytes and a later second.
        setModified(jsonl, 1700000100, 0);
        QCOMPARE(database.migrateLegacy().imported, 1);
        QCOMPARE(database.read(day), QByteArray("[{\"w\":2}]\n[{\"w\":1}]\n[{\"w\":3}]\n"));
        // Two batches from the first import and one from the second make revision 3.
        QCOMPARE(database.entries().first().revision, 3);
        // The import copies; the old files stay where they are.
        QVERIFY(QFile::exists(json) && QFile::exists(jsonl));
    }

    void aDayFileNameThatGivesNoDayPathIsSkipped()
    {
        const QString root = dataFolder();
        // The name has the prefix and ending of a day file, but its colons would make an invalid
        // day path. It is counted as skipped, and its neighbour still comes in.
        writeFile(root + QStringLiteral("/Tuya/history-2025:03:01.jsonl"), "[1]\n");
        writeFile(root + QStringLiteral("/Tuya/history-2025-03-01.jsonl"), "[2]\n");
        HistoryDatabase database(root);
        const HistoryDatabase::LegacyImport result = database.migrateLegacy();
        QCOMPARE(result.imported, 1);
        QCOMPARE(result.skipped, 1);
        // Listing, and so backups and compaction, keep working.
        QCOMPARE(database.entries().size(), 1);
        // Compaction returns the number of days it folded. A day with a single batch counts too.
        QCOMPARE(database.compact(QStringLiteral("2030-01-01")), 1);
    }

    void aBrokenLegacyFileLeavesNoTraceAndFailsAgain()
    {
        const QString root = dataFolder();
        // A .json file has to hold one array of readings; an object is refused.
        writeFile(root + QStringLiteral("/Matter/history-2025-03-01.json"), "{\"w\":1}");
        HistoryDatabase database(root);
        // The second attempt must fail like the first. A stamp recorded despite the error would
        // make it pass over the file in silence.
        for (int attempt = 0; attempt < 2; ++attempt)
            QCOMPARE(failure([&] { database.migrateLegacy(); }),
                     QStringLiteral("Ungültige alte Tageshistorie."));
        QVERIFY(database.entries().isEmpty());
        QCOMPARE(sqlite(databaseFile(root), "SELECT count(*) FROM history_migrations"), QStringLiteral("0"));
    }

    void aLinkedLegacyFileIsRefused()
    {
        const QString root = dataFolder();
        // The content is a valid line, so being a link is the only reason to refuse the file.
        writeFile(root + QStringLiteral("/elsewhere.jsonl"), "[1]\n");
        QDir().mkpath(root + QStringLiteral("/Dirigera"));
        QVERIFY(QFile::link(root + QStringLiteral("/elsewhere.jsonl"),
                            root + QStringLiteral("/Dirigera/history-2025-03-01.jsonl")));
        HistoryDatabase database(root);
        // Unlike a name with colons, a link stops the import with an error. The message gives the
        // file name without its folder.
        QCOMPARE(failure([&] { database.migrateLegacy(); }),
                 QStringLiteral("Ungültige Historien-Datei: history-2025-03-01.jsonl"));
        QVERIFY(database.entries().isEmpty());
    }

    void compactionFoldsOldDaysAndReadsThemBackUnchanged()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        // The last day before the cutoff; tapoDay is the cutoff day itself and has to stay as it
        // is.
        const QString old = QStringLiteral("Tapo/history-2025-12-31.jsonl");
        database.append(QByteArray("[{\"w\":1}]\n[{\"w\":2}]\n[{\"w\":3}]\n"), old);
        database.append(QByteArray("[{\"w\":4}]\n"), tapoDay);
        // Content and entries are taken before folding, as the measure for what must not change.
        const QByteArray before = database.read(old);
        const QList<HistoryDatabase::Entry> entries = database.entries();

        QCOMPARE(database.compact(QStringLiteral("2026-01-01")), 1);
        const QString file = databaseFile(root);
        // The three rows have become one, and the minimum of the flag shows that it is compressed.
        QCOMPARE(sqlite(file, QStringLiteral("SELECT count(*) || ',' || min(compressed) FROM history_batches "
                                             "WHERE path='%1'")
                                  .arg(old)),
                 QStringLiteral("1,1"));
        // Inflating the blob directly shows that it holds the plain lines of the day one after
        // another, in a format that any deflate reader understands.
        QCOMPARE(inflateRaw(storedBlob(file, old)), before);
        QCOMPARE(database.read(old), before);
        // Revision and size stay at 3 and 30 although a single row is left, so neither can be
        // taken from the row as stored.
        QCOMPARE(database.entries(), entries);
        QCOMPARE(database.read(tapoDay), QByteArray("[{\"w\":4}]\n"));
        // A folded day without new batches is not folded again.
        QCOMPARE(database.compact(QStringLiteral("2026-01-01")), 0);

        // Seen batches stay seen; a new one unfolds the day until the next run.
        database.append(QByteArray("[{\"w\":2}]\n[{\"w\":5}]\n"), old);
        QCOMPARE(database.read(old), before + "[{\"w\":5}]\n");
        // The day now consists of a compressed block and a plain row, and the second run has to
        // join them in order.
        QCOMPARE(database.compact(QStringLiteral("2026-01-01")), 1);
        QCOMPARE(database.read(old), before + "[{\"w\":5}]\n");
    }

    void compactionRefusesAnInvalidDayKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("month 13") << "2026-13-01";
        QTest::newRow("word") << "morgen";
        QTest::newRow("empty") << "";
    }
    // A bad key must not be compared as text with the days: "morgen" sorts after any date, and
    // would make all days look old.
    void compactionRefusesAnInvalidDayKey()
    {
        QFETCH(QString, key);
        const QString root = dataFolder();
        HistoryDatabase database(root);
        // An old day with two batches, so that a run that ignored the bad key would have something
        // to fold.
        database.append(QByteArray("[1]\n[2]\n"), QStringLiteral("Tapo/history-2020-01-01.jsonl"));
        QCOMPARE(failure([&] { database.compact(key); }), QStringLiteral("Ungültiger Verdichtungsstichtag."));
        // Still two rows, and the highest flag is 0, so nothing was folded before the refusal.
        QCOMPARE(sqlite(databaseFile(root), "SELECT count(*) || ',' || max(compressed) FROM history_batches"),
                 QStringLiteral("2,0"));
    }

    void exportWritesEveryDayAsItsFile()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        const QString target = root + QStringLiteral("/../export");
        // With no days stored, the export does not even create its target folder.
        database.exportTo(target);
        QVERIFY(!QFileInfo::exists(target));

        database.append(QByteArray("[1]\n[2]\n"), QStringLiteral("Tapo/history-2025-01-01.jsonl"));
        database.append(QByteArray("[3]\n"), QStringLiteral("Shelly/history-2026-05-01.jsonl"));
        // Folds the 2025 day and leaves the one from 2026, so the export has to handle both a
        // compressed and a plain day.
        database.compact(QStringLiteral("2026-01-01"));
        database.exportTo(target);
        QFile tapo(target + QStringLiteral("/Tapo/history-2025-01-01.jsonl"));
        QFile shelly(target + QStringLiteral("/Shelly/history-2026-05-01.jsonl"));
        QVERIFY(tapo.open(QIODevice::ReadOnly) && shelly.open(QIODevice::ReadOnly));
        QCOMPARE(tapo.readAll(), QByteArray("[1]\n[2]\n"));
        QCOMPARE(shelly.readAll(), QByteArray("[3]\n"));
    }

    void recordWritesTheDayThatTheFilePathNames()
    {
        const QString root = dataFolder();
        // The last two parts of the path name the day, and what stands before them is the data
        // folder.
        const QString dayFile = root + QStringLiteral("/Tapo/history-2026-12-14.jsonl");
        HistoryDatabase::record(QList<Reading>{}, dayFile);
        QVERIFY(!QFileInfo::exists(root));

        HistoryDatabase::record(QList<Reading>{{QStringLiteral("p"), 1}}, dayFile);
        // The path serves as a name only: the reading goes into the database and no day file is
        // written.
        QVERIFY(!QFileInfo::exists(dayFile));
        QCOMPARE(HistoryDatabase(root).read(QStringLiteral("Tapo/history-2026-12-14.jsonl")),
                 QByteArray("[{\"device\":\"p\",\"watts\":1}]\n"));

        // An unknown folder, a way out through dot-dot, and a bare file name without a folder to
        // start from.
        for (const QString& wrong : {root + QStringLiteral("/Other/history-2026-12-14.jsonl"),
                                     root + QStringLiteral("/Tapo/../history-2026-12-14.jsonl"),
                                     QStringLiteral("history-2026-12-14.jsonl")})
            QCOMPARE(failure([&] {
                         HistoryDatabase::record(QList<Reading>{{QStringLiteral("p"), 1}}, wrong);
                     }),
                     QStringLiteral("Ungültiger Historienpfad."));
    }

    void connectionsWriteAtTheSameTime()
    {
        const QString root = dataFolder();
        std::atomic<int> failures = 0;
        QString firstFailure;
        std::mutex guard;
        auto writer = [&](const QString& device) {
            for (int i = 0; i < 60; ++i) {
                // An exception that leaves a thread function ends the whole program, so errors are
                // caught here and reported after the threads have ended.
                try {
                    // Each write opens its own connection, the first ones on a new file.
                    HistoryDatabase::record(QList<Reading>{{device, double(i)}},
                                            root + QStringLiteral("/Tapo/history-2026-01-01.jsonl"));
                } catch (const AppError& error) {
                    // The lock guards firstFailure, a QString that two threads must not assign at
                    // once.
                    const std::lock_guard lock(guard);
                    if (failures++ == 0)
                        firstFailure = error.message();
                }
            }
        };
        std::thread first(writer, QStringLiteral("a"));
        std::thread second(writer, QStringLiteral("b"));
        // Both threads are joined before firstFailure is read, so the check below needs no lock.
        first.join();
        second.join();
        QVERIFY2(failures == 0, qPrintable(firstFailure));
        // Device and number differ in each write, so no batch is dropped as a repeat: two writers
        // times 60 is 120.
        QCOMPARE(HistoryDatabase(root).entries().first().revision, 120);
    }

    void readersMeetWritersOpeningAndClosing()
    {
        // Every write and read opens and closes a connection of its own, as
        // the sources and the scans do; none of them may fail on the others.
        std::atomic<int> failures = 0;
        QString firstFailure;
        std::mutex guard;
        // Takes the lock because all four threads may report. Only the first message is kept, with
        // a word on whether it came from a write or a read.
        auto note = [&](const QString& where, const AppError& error) {
            const std::lock_guard lock(guard);
            if (failures++ == 0)
                firstFailure = where + QStringLiteral(": ") + error.message();
        };
        // The threads read root and day by reference without a lock. That works because both are
        // assigned only while no thread is running.
        QString root;
        QString day;
        auto writer = [&](const QString& device) {
            for (int i = 0; i < 5; ++i) {
                try {
                    HistoryDatabase::record(QList<Reading>{{device, double(i)}}, day);
                } catch (const AppError& error) {
                    note(QStringLiteral("write"), error);
                }
            }
        };
        auto reader = [&] {
            for (int i = 0; i < 5; ++i) {
                try {
                    // The reader may come before any writer and so be the one that creates the
                    // file. What it reads depends on timing and is not compared.
                    HistoryDatabase(root).read(QStringLiteral("Tapo/history-2026-01-01.jsonl"));
                } catch (const AppError& error) {
                    note(QStringLiteral("read"), error);
                }
            }
        };
        // From the file's very first opening on.
        for (int round = 0; round < 40 && failures == 0; ++round) {
            // A new folder for each round, because the first opening, when the file and its schema
            // are made, happens once per file.
            root = dataFolder() + QStringLiteral("/round-") + QString::number(round);
            QDir().mkpath(root);
            day = root + QStringLiteral("/Tapo/history-2026-01-01.jsonl");
            std::thread a(writer, QStringLiteral("a")), b(writer, QStringLiteral("b")), c(reader), d(reader);
            // All four have to end before the next round assigns root and day again.
            a.join();
            b.join();
            c.join();
            d.join();
        }
        QVERIFY2(failures == 0, qPrintable(QString::number(failures) + u' ' + firstFailure));
    }

    void aWriterWaitsForAnotherConnectionsWriteLock()
    {
        const QString root = dataFolder();
        HistoryDatabase database(root);
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(databaseFile(root).toUtf8().constData(), &other), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once, not at the first write. It runs before the
        // other thread starts, so the append below is sure to meet the lock.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The append blocks this thread, so another one has to release the lock. Meanwhile nothing
        // else uses that connection.
        std::thread release([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        });
        const auto start = std::chrono::steady_clock::now();
        database.append(QByteArray("[1]\n"), tapoDay);
        const auto waited = std::chrono::steady_clock::now() - start;
        // The connection may be closed only after the thread that commits on it has ended.
        release.join();
        sqlite3_close(other);
        // The sleep may begin shortly before start is taken, so the measured wait can fall a
        // little short of 700 milliseconds; 600 leaves room for that.
        QVERIFY(waited >= std::chrono::milliseconds(600));
        QCOMPARE(database.read(tapoDay), QByteArray("[1]\n"));
    }
};

ENLUMO_TEST(HistoryDatabaseTest)
#include "tst_HistoryDatabase.moc"
