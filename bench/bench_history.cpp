// Appends one-minute samples of several devices as day batches, one batch per
// device and minute, then reads every day back; the same inserts through bare
// SQLite prepared statements with the same pragmas and schema run beside it
// for comparison. Each is run twice: one transaction per batch, and one per
// collection tick, where a tick hands over the minute's batches of every
// device in one call (HistoryDatabase::append of a list of days), as a source
// does with the day batches it writes in one tick.
//
//   bench_history [--days N] [--devices N] [--dir FOLDER] [--only NAME]
//
// NAME is one run: bare, bare-dedup, wrapper (one transaction per batch),
// bare-tick, bare-dedup-tick, wrapper-tick (one per tick). Without --dir the
// files go to a new folder in /dev/shm when it exists, so the figures show the
// cost of the code rather than of the disk's flushes; give a folder on disk to
// see the flush-bound figures.

#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace {

// Command-line settings. `dir` left empty selects a temporary folder, and `only` left empty runs
// every entry of `runs`.
struct Options
{
    int days = 365;
    int devices = 10;
    QString dir;
    QString only;
};

Options options(const QStringList& arguments)
{
    Options result;
    // Arguments are read as name and value pairs from index 1, past the program name: "--days 30
    // --devices 2" is handled at i = 1 and i = 3. The bound on i + 1 leaves out a last option that
    // has no value, and an unknown name is skipped together with its value.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--days"))
            result.days = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--devices"))
            result.devices = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--dir"))
            result.dir = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--only"))
            result.only = arguments[i + 1];
    }
    return result;
}

// The batches of one tick: one line per device, all for the same day path.
using Tick = QList<HistoryDatabase::DayData>;

// Calls back with each day's ticks in the order collection writes them;
// building them is not part of the timing.
void eachDay(const Options& options, const std::function<void(const QList<Tick>&)>& day)
{
    for (int offset = 0; offset < options.days; ++offset) {
        const QDate date = QDate(2025, 1, 1).addDays(offset);
        const QString path = QStringLiteral("Tapo/history-") + Dates::key(date) + QStringLiteral(".jsonl");
        QList<Tick> ticks;
        // The day's end is the start of the next date rather than a fixed 1440 steps, so the
        // number of ticks follows whatever length `Dates::startOfDay` gives the day.
        for (QDateTime minute = Dates::startOfDay(date); minute < Dates::startOfDay(date.addDays(1));
             minute = minute.addSecs(60)) {
            Tick tick;
            for (int device = 0; device < options.devices; ++device) {
                // Minutes since the epoch drive the values. With count 28928160, device 0 gets
                // 202497120 % 2300 = 520, so 52.0 W, and device 1 gets 53.3 W. The kWh value rises
                // by 0.001 a minute and wraps after 100000 minutes, so within a day no two batches
                // of a device are equal, and de-duplication hashes real content without finding
                // repeats.
                const qint64 count = minute.toSecsSinceEpoch() / 60;
                const QJsonObject sample{
                    {QStringLiteral("device"), QStringLiteral("plug-%1").arg(device)},
                    {QStringLiteral("received"), HistoryLines::encodeInstant(minute)},
                    {QStringLiteral("watts"), double((count * 7 + device * 13) % 2300) / 10},
                    {QStringLiteral("kWh"), double(count % 100000) / 1000},
                };
                tick.append({path, HistoryLines::line(QJsonArray{sample})});
            }
            ticks.append(tick);
        }
        day(ticks);
    }
}

// Takes the result of opening, preparing and executing as well as of stepping, which is why DONE
// and ROW pass beside OK. Anything else ends the process, so no figure is printed for a run that
// lost a write.
void check(sqlite3* db, int result)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same file, schema and pragmas, written with nothing but the C API:
// either just the batch rows, or with the same de-duplicating statements as
// HistoryDatabase, so the wrapper's own share shows apart from the storage.
struct Bare
{
    sqlite3* db = nullptr;
    bool deduplicate;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* seen = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* commit = nullptr;

    Bare(const QString& root, bool deduplicate) : deduplicate(deduplicate)
    {
        {
            // Opened and closed at once, for its side effect: it lays out the tables that the
            // statements prepared below refer to. Nothing in Bare creates them, so without this
            // block the first INSERT would fail to prepare.
            HistoryDatabase layout(root);
        }
        check(db,
              sqlite3_open_v2((root + "/history.sqlite3").toUtf8().constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr));
        sqlite3_busy_timeout(db, 10000);
        // WAL mode is stored in the file, but synchronous and foreign_keys belong to the
        // connection and must be set again here. With FULL, every commit in WAL mode syncs the
        // log, which makes the number of transactions count on a real disk.
        check(db,
              sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;",
                           nullptr, nullptr, nullptr));
        // IMMEDIATE takes the write lock at BEGIN, so waiting for another writer happens there,
        // under the busy timeout, and not midway through the batches.
        prepare("BEGIN IMMEDIATE", &begin);
        prepare("INSERT OR IGNORE INTO history_files(path) VALUES(?)", &file);
        prepare("INSERT OR IGNORE INTO history_seen(path,digest) VALUES(?,?)", &seen);
        prepare("INSERT INTO history_batches(path,data) VALUES(?,?)", &insert);
        prepare("UPDATE history_files SET revision=revision+1,bytes=bytes+? WHERE path=?", &count);
        prepare("COMMIT", &commit);
    }
    ~Bare()
    {
        // Statements go first because `sqlite3_close` refuses to close a connection that still has
        // unfinalized ones. Finalizing a null pointer does nothing.
        for (sqlite3_stmt* statement : {begin, file, seen, insert, count, commit})
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    void prepare(const char* sql, sqlite3_stmt** statement)
    {
        check(db, sqlite3_prepare_v2(db, sql, -1, statement, nullptr));
    }

    // For statements that return no rows: one step carries them out completely. The reset makes
    // the statement ready to be bound and stepped again; it keeps the old bindings, so callers
    // bind every parameter anew before the next run.
    void run(sqlite3_stmt* statement)
    {
        check(db, sqlite3_step(statement));
        sqlite3_reset(statement);
    }

    // The batches in one transaction.
    void append(const Tick& batches)
    {
        // The size of the list decides the size of the transaction: a whole tick gives one commit
        // for all devices, a list of one gives a commit per batch.
        run(begin);
        for (const HistoryDatabase::DayData& batch : batches)
            insertRow(batch.path.toUtf8(), batch.data);
        run(commit);
    }

    // Writes one batch inside the transaction that `append` opened. The file row comes first
    // because the closing UPDATE counts on it being there; an UPDATE without a matching row would
    // change nothing and report no error.
    void insertRow(const QByteArray& path, const QByteArray& line)
    {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the bytes must live
        // until the step. They do: `path` and `line` belong to the caller for the whole call, and
        // `canonical` and `digest` outlive `run(seen)`. Pointers left bound after the call are
        // replaced before they are used again.
        sqlite3_bind_text(file, 1, path.constData(), int(path.size()), SQLITE_STATIC);
        run(file);
        bool store = true;
        if (deduplicate) {
            // Parsing and writing back compactly drops whitespace and puts object keys in Qt's
            // sorted order, so two lines with the same content but different spelling get the same
            // digest.
            const QByteArray canonical = QJsonDocument::fromJson(line).toJson(QJsonDocument::Compact);
            const QByteArray digest = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex();
            sqlite3_bind_text(seen, 1, path.constData(), int(path.size()), SQLITE_STATIC);
            sqlite3_bind_text(seen, 2, digest.constData(), int(digest.size()), SQLITE_STATIC);
            run(seen);
            // An INSERT OR IGNORE that hits an existing row succeeds but changes 0 rows, and that
            // marks a repeat. The count belongs to the latest completed write on the connection,
            // so it has to be read before another statement runs.
            store = sqlite3_changes(db) > 0;
        }
        if (store) {
            sqlite3_bind_text(insert, 1, path.constData(), int(path.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, line.constData(), int(line.size()), SQLITE_STATIC);
            run(insert);
            // Revision and byte count are kept only in the de-duplicating variant; the rows-only
            // variant stays at two INSERTs per batch. A skipped repeat leaves both figures as they
            // were.
            if (deduplicate) {
                sqlite3_bind_int64(count, 1, line.size());
                sqlite3_bind_text(count, 2, path.constData(), int(path.size()), SQLITE_STATIC);
                run(count);
            }
        }
    }

    // Joins each day's batches into one buffer in `seq` order, as a reader of the day needs them,
    // and returns the sum of the sizes. The copying is part of the measured cost.
    qint64 readAll()
    {
        sqlite3_stmt* paths = nullptr;
        sqlite3_stmt* day = nullptr;
        prepare("SELECT path FROM history_files ORDER BY path", &paths);
        prepare("SELECT data FROM history_batches WHERE path=? ORDER BY seq", &day);
        qint64 total = 0;
        while (sqlite3_step(paths) == SQLITE_ROW) {
            QByteArray bytes;
            // The text belongs to the `paths` statement, so SQLITE_TRANSIENT has SQLite copy it;
            // the length -1 means up to the terminating zero.
            sqlite3_bind_text(day, 1, reinterpret_cast<const char*>(sqlite3_column_text(paths, 0)), -1,
                              SQLITE_TRANSIENT);
            while (sqlite3_step(day) == SQLITE_ROW)
                bytes.append(static_cast<const char*>(sqlite3_column_blob(day, 0)),
                             sqlite3_column_bytes(day, 0));
            // Without the reset the next path could not be bound, as SQLite rejects binding on a
            // statement that has been stepped and not reset.
            sqlite3_reset(day);
            total += bytes.size();
        }
        sqlite3_finalize(paths);
        sqlite3_finalize(day);
        return total;
    }
};

// Result of one run: times in seconds, and the bytes read back, which should agree between runs
// that stored the same batches.
struct Figures
{
    double write = 0;
    double read = 0;
    qint64 bytes = 0;
};

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// One row of the comparison. `name` serves as the `--only` value, the subfolder and the key for
// the ratios, so it must be unique. `deduplicate` is consulted only for the bare runs.
struct Run
{
    const char* name;
    const char* label;
    bool wrapper;
    bool deduplicate;
    bool perTick;
};

// Runs with the same `perTick` stand together because `main` prints a heading whenever that flag
// changes; mixing them would repeat the headings.
const Run runs[] = {
    {"bare", "bare sqlite3, batch rows only:", false, false, false},
    {"bare-dedup", "bare sqlite3, same de-duplication:", false, true, false},
    {"wrapper", "HistoryDatabase:", true, true, false},
    {"bare-tick", "bare sqlite3, batch rows only:", false, false, true},
    {"bare-dedup-tick", "bare sqlite3, same de-duplication:", false, true, true},
    {"wrapper-tick", "HistoryDatabase:", true, true, true},
};

Figures measure(const Run& run, const Options& settings, const QString& folder)
{
    // A folder given with `--dir` may still hold an earlier run. Its stored digests would turn the
    // same batches into repeats, and the timing would then cover skipping instead of storing.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QElapsedTimer timer;
    Figures figures;
    if (run.wrapper) {
        HistoryDatabase database(folder);
        eachDay(settings, [&](const QList<Tick>& ticks) {
            // The timer starts inside the callback, after `eachDay` has built the day, and the
            // day's time is added up. Opening the database is outside the figure too.
            timer.start();
            for (const Tick& tick : ticks) {
                if (run.perTick) {
                    database.append(tick);
                } else {
                    for (const HistoryDatabase::DayData& batch : tick)
                        database.append(batch.data, batch.path);
                }
            }
            figures.write += seconds(timer);
        });
        // Listing the entries is timed along with reading them, matching `readAll`, which also
        // queries the paths itself.
        timer.start();
        for (const HistoryDatabase::Entry& entry : database.entries())
            figures.bytes += database.read(entry.path).size();
        figures.read = seconds(timer);
        return figures;
    }
    Bare database(folder, run.deduplicate);
    eachDay(settings, [&](const QList<Tick>& ticks) {
        timer.start();
        for (const Tick& tick : ticks) {
            if (run.perTick) {
                database.append(tick);
            } else {
                // A list of one batch gives each its own BEGIN and COMMIT, the counterpart of the
                // single-batch `append` call in the wrapper branch.
                for (const HistoryDatabase::DayData& batch : tick)
                    database.append(Tick{batch});
            }
        }
        figures.write += seconds(timer);
    });
    timer.start();
    figures.bytes = database.readAll();
    figures.read = seconds(timer);
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const Options settings = options(application.arguments());

    // Owns the temporary folder until `main` returns and then deletes it. With `--dir` it stays
    // null, so the databases are left in place.
    std::unique_ptr<QTemporaryDir> temporary;
    QString base = settings.dir;
    if (base.isEmpty()) {
        const QString shm = QStringLiteral("/dev/shm");
        temporary = std::make_unique<QTemporaryDir>((QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) +
                                                    QStringLiteral("/bench-history-XXXXXX"));
        base = temporary->path();
    }

    qint64 batches = 0;
    qint64 ticks = 0;
    // An untimed pass that only counts. With 24-hour days the defaults give 365 * 1440 = 525600
    // ticks and, with ten devices, 5256000 batches, the divisor for the time per batch.
    eachDay(settings, [&](const QList<Tick>& day) {
        ticks += day.size();
        for (const Tick& tick : day)
            batches += tick.size();
    });
    std::printf("%d days, %d devices: %lld batches in %lld ticks, folder %s\n", settings.days,
                settings.devices, batches, ticks, qPrintable(base));

    std::map<QString, Figures> figures;
    // Starts empty, and an empty optional is unequal to both true and false, so the first run that
    // is carried out prints its heading whatever its flag.
    std::optional<bool> perTick;
    for (const Run& run : runs) {
        const QString name = QString::fromLatin1(run.name);
        if (!settings.only.isEmpty() && settings.only != name)
            continue;
        if (perTick != run.perTick)
            std::printf(run.perTick ? "one transaction per tick:\n" : "one transaction per batch:\n");
        perTick = run.perTick;
        const Figures result = measure(run, settings, base + QLatin1Char('/') + name);
        figures[name] = result;
        std::printf("  %-34s append %8.2f s (%6.1f us/batch)   read back %6.2f s (%lld bytes)\n", run.label,
                    result.write, result.write * 1e6 / double(batches), result.read, result.bytes);
    }

    // Compares append times only, and prints nothing unless both runs took place. Every ratio
    // needs two names, so `--only` leaves this section empty.
    const auto ratio = [&](const char* text, const char* figure, const char* baseline) {
        const auto found = figures.find(QString::fromLatin1(figure));
        const auto against = figures.find(QString::fromLatin1(baseline));
        if (found != figures.end() && against != figures.end())
            std::printf("%-58s %.2fx\n", text, found->second.write / against->second.write);
    };
    ratio("HistoryDatabase / bare rows only, per batch:", "wrapper", "bare");
    ratio("HistoryDatabase / bare same de-duplication, per batch:", "wrapper", "bare-dedup");
    ratio("HistoryDatabase per tick / bare rows only, per batch:", "wrapper-tick", "bare");
    ratio("HistoryDatabase per tick / bare rows only, per tick:", "wrapper-tick", "bare-tick");
    ratio("HistoryDatabase per tick / bare same de-duplication, per tick:", "wrapper-tick",
          "bare-dedup-tick");
    ratio("HistoryDatabase per tick / HistoryDatabase per batch:", "wrapper-tick", "wrapper");
    return 0;
}
