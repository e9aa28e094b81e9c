#pragma once

#include "HistoryLines.h"
#include "Sqlite.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>

// The SQLite file "history.sqlite3" in the data folder that holds every
// device history as day batches: lines appended per day path (a history
// folder, "/history-", a day key, ".jsonl"), a line already stored for its day
// path being dropped, so a writer may repeat a write safely.
//
// One instance is one connection; there is no shared instance: every user
// opens its own where it needs one and drops it after use. The file is in
// WAL mode, so readers never wait, and every write takes the write lock at its
// start, waiting up to 10 s for another connection to finish. Failures throw
// MeterError, except those of the file system, the JSON reader and the
// decompressor, which come as they are.
class HistoryDatabase
{
public:
    // One row of the day-path table.
    struct Entry
    {
        QString path;
        qint64 revision = 0; // batches ever added
        qint64 bytes = 0;    // their size as written, before any compression
        bool operator==(const Entry&) const = default;
    };

    // History lines bound for one day path: one of the days of an import or
    // of the day batches that a collection tick appends together.
    struct DayData
    {
        QString path;
        QByteArray data;
    };

    struct LegacyImport
    {
        int imported = 0;
        // Day files whose name gives no valid day path; they stay out of the
        // database, as one odd name would otherwise break every listing.
        int skipped = 0;
    };

    static constexpr qint64 maximumDayBytes = 100000000;

    // Opens or creates root/history.sqlite3 (creating root) and its schema.
    explicit HistoryDatabase(const QString& root);

    static bool validDayPath(const QString& path);

    // The records as one batch; an empty list does nothing at all.
    template <HistoryLines::EncodableRecord T> void append(const QList<T>& records, const QString& path)
    {
        if (!records.isEmpty())
            append(HistoryLines::line(records), path);
    }
    // Every line of the data as its own batch, all in one transaction.
    void append(const QByteArray& data, const QString& path);
    // Every line of every day as its own batch, all in one transaction, so a
    // kill leaves either all of them or none. A line already stored for its
    // day path, or given before for the same day path, is dropped; an invalid
    // path or line stores nothing at all.
    void append(const QList<DayData>& days);

    // Day paths in byte order; with a folder, only those below it.
    QList<Entry> entries(const std::optional<QString>& folder = std::nullopt);
    // The day's lines as written; empty for an unknown day path.
    QByteArray read(const QString& path);

    // Brings every new or changed day file of the history folders in.
    LegacyImport migrateLegacy();
    // Folds every day before the day key into one compressed batch; returns
    // how many days were folded.
    int compact(const QString& before);
    // Writes every day path as a file below the folder.
    void exportTo(const QString& folder);
    // The first line of SQLite's quick check: "ok" for a sound file.
    QString integrity();

    // The last imported collector record sequence of a server; 0 when none.
    qint64 cursor(const QString& server);
    // Stores the batches and moves the server's cursor from `after` to
    // `next`, all or nothing; fails when another import moved the cursor.
    void importBatches(const QString& server, qint64 after, qint64 next, const QList<DayData>& days);

    // Appends the records as one batch to the day that the file path of a
    // per-day history file in the data folder names
    // (<data folder>/Tapo/history-2026-12-14.jsonl); opens its own
    // connection for the call, and none for an empty list. No file is made.
    template <HistoryLines::EncodableRecord T>
    static void record(const QList<T>& records, const QString& dayFile)
    {
        if (records.isEmpty())
            return;
        const DayFile day = dayFileOf(dayFile);
        HistoryDatabase(day.root).append(records, day.path);
    }

    // The same for the records of several day files of one data folder (a
    // tick that spans midnight), each list one batch, all in one transaction;
    // no connection when every list is empty.
    template <HistoryLines::EncodableRecord T>
    static void record(const QList<std::pair<QString, QList<T>>>& dayFiles)
    {
        QList<std::pair<QString, QByteArray>> lines;
        for (const auto& [dayFile, records] : dayFiles) {
            if (!records.isEmpty())
                lines.append({dayFile, HistoryLines::line(records)});
        }
        recordLines(lines);
    }

    // The same for one finished line (a JSON array and its line feed) that
    // its writer encoded itself, stored as written.
    static void recordLine(const QByteArray& line, const QString& dayFile)
    {
        const DayFile day = dayFileOf(dayFile);
        HistoryDatabase(day.root).append(line, day.path);
    }

private:
    // The pragmas, the schema and its version on a freshly opened connection.
    void prepareFile();
    struct DayFile
    {
        QString root;
        QString path;
    };
    static DayFile dayFileOf(const QString& file);
    // Finished lines, each with its day file, in one transaction.
    static void recordLines(const QList<std::pair<QString, QByteArray>>& lines);
    void importLegacyFile(const QString& folder, const QString& name, const QString& stamp,
                          LegacyImport& result);
    std::optional<QString> migrationStamp(const QString& key);

    QString m_root;
    std::recursive_mutex m_lock;
    Sqlite::Connection m_db;
};
