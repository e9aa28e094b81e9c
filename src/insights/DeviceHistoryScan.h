#pragma once

#include "DeviceHistorySources.h"
#include "HistoryBundle.h"

#include <QHash>
#include <QString>
#include <memory>

// Reads every device folder's current-values file and the day batches of the
// history database into one HistoryBundle. It remembers what each file gave
// and decodes a file again only when its size or modification mark changed;
// when nothing changed it hands back the previous bundle. Not thread-safe:
// it lives on the insights disk's executor.
class DeviceHistoryScan
{
public:
    static constexpr qint64 maximumFileBytes = 100000000;

    explicit DeviceHistoryScan(QString root);

    // Never throws: whatever cannot be read becomes a sentence in `errors`.
    HistoryBundle scan();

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
    };

    QString m_root;
    QHash<QString, CachedFile> m_fileCache;
    qint64 m_historyRevision = 0;
    HistoryBundle m_cachedHistory;
    qint64 m_decodedFiles = 0;
};
