#pragma once

#include "DeviceHistorySources.h"
#include "HistoryBundle.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// Reads every device folder's current-values file and the day batches of the
// history database into one HistoryBundle. It remembers what each file gave
// and decodes a file again only when its size or modification mark changed;
// when nothing changed it hands back the previous bundle. Files are read in
// turn and decoded on the global thread pool. Not thread-safe: it lives on
// the insights disk's executor.
class DeviceHistoryScan
{
public:
    static constexpr qint64 maximumFileBytes = 100000000;

    // Files of this scan decoded so far, of how many; called on the scan's
    // thread, once before the first file and after each one.
    using Progress = std::function<void(qint64 decoded, qint64 total)>;

    // How the latest bundle's samples begin: its first `unchanged` samples
    // are the first ones of the bundle numbered `previous`.
    struct Continuation
    {
        qint64 previous = 0;
        qsizetype unchanged = 0;
    };

    explicit DeviceHistoryScan(QString root);

    // Never throws: whatever cannot be read becomes a sentence in `errors`.
    HistoryBundle scan(const Progress& progress = {});

    // The bundle the last scan handed back, and how it continues the one before.
    const HistoryBundle& latest() const { return m_cachedHistory; }
    const Continuation& continuation() const { return m_continuation; }

    // Files decoded since construction; for tests and measurements.
    qint64 decodedFiles() const { return m_decodedFiles; }

    // The one-file step: what the bytes of a file of the folder contribute.
    // Throws the decoder's error.
    static HistoryFileResult decode(const DeviceHistoryFolder& folder, const QString& fileName,
                                    const QByteArray& bytes);

private:
    struct Stamp
    {
        qint64 size = 0;
        // Nanoseconds since 1970 on disk; the batch counter in seconds for a
        // day path of the database.
        qint64 modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct CachedFile
    {
        Stamp stamp;
        std::shared_ptr<const HistoryFileResult> result;
        quint64 serial = 0; // tells results apart without keeping them
    };
    // One file's result as the bundle was built from it.
    struct Used
    {
        quint64 serial = 0;
        qint64 first = 0; // its earliest instant
        bool operator==(const Used&) const = default;
    };

    // One file of a scan, or a folder that could not be listed.
    struct Entry
    {
        QString key;     // "folder/name"; empty for a folder
        QString failure; // the sentence of why there is no result
        Stamp stamp;
        std::shared_ptr<const HistoryFileResult> result;
        quint64 serial = 0;
        // A file to decode: where it comes from and how its bytes are read.
        bool fresh = false;
        const DeviceHistoryFolder* folder = nullptr;
        QString name;
        std::function<QByteArray()> bytes;

        static Entry failed(QString key, QString sentence)
        {
            Entry entry;
            entry.key = std::move(key);
            entry.failure = std::move(sentence);
            return entry;
        }
    };

    // Decodes the fresh entries: their result, or the sentence of their failure.
    void decodeFresh(std::vector<Entry>& entries, const Progress& progress);

    QString m_root;
    QHash<QString, CachedFile> m_fileCache;
    qint64 m_historyRevision = 0;
    HistoryBundle m_cachedHistory;
    std::vector<Used> m_used; // of the files with samples, in reading order
    Continuation m_continuation;
    quint64 m_serials = 0;
    qint64 m_decodedFiles = 0;
};
