#pragma once

#include "EnergyRow.h"
#include "FeedNetwork.h"
#include "Source.h"
#include "SourceState.h"
#include "platform/SerialExecutor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Owns the data folder and what in it has no other owner, above all the feed
// cache files: the last answer of each feed that decoded, byte for byte. An
// actor: its file and decoding work runs one job at a time, in call order, on
// its own executor, while network waits happen outside it, so several feeds
// are in flight at once.
class LocalData
{
public:
    // The data folder; computed on every call, neither created nor resolved.
    static QString directory();
    // The one instance of the application, working in directory(); first
    // used on the GUI thread, where its network session lives.
    static LocalData& shared();

    // root with its symbolic links resolved.
    explicit LocalData(const QString& root, FeedNetwork& network = FeedNetwork::shared());

    const QString& root() const { return m_root; }

    // The state of one feed from its cache file, else from the seed, which
    // then becomes the cache file. Never throws.
    QCoro::Task<SourceState> cached(Source source, std::optional<QByteArray> seed);
    // Fetches one feed and replaces its cache file by the answer once it has
    // decoded. Throws DataError, JsonError or NetworkError; the cache file is
    // then untouched. A retired feed is answered from its cache file alone.
    QCoro::Task<SourceState> fetch(Source source);
    // The daily rows of every state that has a reading, computed on the actor.
    QCoro::Task<QList<EnergyRow>> rows(QList<SourceState> states);

    // The start data compiled into the application for a feed, if readable.
    static std::optional<QByteArray> bundledSeed(Source source);

    // Takes a snapshot of the data folder into its "Sicherungen" folder and
    // returns the new snapshot folder's path. Throws AppError with the German
    // reason; a failed backup leaves no folder behind.
    QCoro::Task<QString> backup();
    // One snapshot folder as a single JSON document to save elsewhere.
    // Throws AppError when the folder is unreadable or too large.
    QCoro::Task<QByteArray> backupExport(QString snapshotFolder);

private:
    QString cacheFile(Source source) const;
    SourceState loadCached(Source source, const std::optional<QByteArray>& seed) const;
    SourceState keepAnswer(Source source, const QByteArray& body) const;

    QString m_root;
    FeedNetwork& m_network;
    // Last, so its jobs have ended before the members they use go.
    SerialExecutor m_executor;
};
