#include "LocalData.h"

#include "ConnectionPreferences.h"
#include "EnergyMath.h"
#include "Parser.h"
#include "core/DataError.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Like resolving symbolic links in a path that may not exist yet: the part
// that exists is resolved, the rest is kept as written.
QString resolvedPath(const QString& path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    while (!QFileInfo::exists(existing) && !QDir(existing).isRoot()) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& name : missing)
        resolved = QDir(resolved).filePath(name);
    return resolved;
}

} // namespace

QString LocalData::directory()
{
    return Paths::dataDirectory();
}

LocalData& LocalData::shared()
{
    // Lives as long as the process; its jobs may run until the very end.
    static LocalData* const instance = new LocalData(directory());
    return *instance;
}

LocalData::LocalData(const QString& root, FeedNetwork& network)
    : m_root(resolvedPath(root)), m_network(network)
{
}

// The tasks below are made in statements of their own: GCC 12 destroys a
// capturing lambda twice when it stands in the same expression as co_await.

QCoro::Task<SourceState> LocalData::cached(Source source, std::optional<QByteArray> seed)
{
    QCoro::Task<SourceState> loading =
        m_executor.run([this, source, seed = std::move(seed)] { return loadCached(source, seed); });
    co_return co_await loading;
}

QCoro::Task<SourceState> LocalData::fetch(Source source)
{
    if (source.isRetired()) {
        QCoro::Task<SourceState> fromCache = cached(source, std::nullopt);
        co_return co_await fromCache;
    }

    // Waits outside the executor, so other feeds are fetched meanwhile.
    QCoro::Task<FeedNetwork::Answer> request = m_network.get(ConnectionPreferences::url(source));
    const FeedNetwork::Answer answer = co_await request;
    if (!answer.status || *answer.status < 200 || *answer.status > 299)
        throw DataError::schema(QStringLiteral("Keine erfolgreiche Serverantwort."));

    QCoro::Task<SourceState> keeping =
        m_executor.run([this, source, body = answer.body] { return keepAnswer(source, body); });
    co_return co_await keeping;
}

QCoro::Task<QList<EnergyRow>> LocalData::rows(QList<SourceState> states)
{
    QCoro::Task<QList<EnergyRow>> merging = m_executor.run([states = std::move(states)] {
        EnergyMath::Readings readings;
        // One state per feed is the rule; were there two, the first would count.
        for (const SourceState& state : states) {
            if (state.reading)
                readings.emplace(state.source, *state.reading);
        }
        return EnergyMath::rows(readings);
    });
    co_return co_await merging;
}

std::optional<QByteArray> LocalData::bundledSeed(Source source)
{
    QFile file(QStringLiteral(":/Startdaten/%1.json").arg(source.rawValue()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString LocalData::cacheFile(Source source) const
{
    return QDir(m_root).filePath(source.rawValue() + QStringLiteral(".json"));
}

SourceState LocalData::loadCached(Source source, const std::optional<QByteArray>& seed) const
{
    const QString path = cacheFile(source);
    try {
        if (QFileInfo::exists(path)) {
            // A cache file that does not decode is reported, never replaced by the seed.
            Reading reading = Parser::decode(AtomicFile::read(path), source);
            const QDateTime modified = QFileInfo(path).lastModified();
            return SourceState{source, std::move(reading),
                               modified.isValid() ? std::optional(modified.toUTC()) : std::nullopt,
                               QStringLiteral("Lokaler Datenstand"), true};
        }
        if (!seed)
            return SourceState{source};
        Reading reading = Parser::decode(*seed, source);
        AtomicFile::write(path, *seed);
        return SourceState{source, std::move(reading), std::nullopt,
                           QStringLiteral("Startdaten vom 26.10.2026"), true};
    } catch (const std::exception& error) {
        return SourceState{source, std::nullopt, std::nullopt,
                           QStringLiteral("Lokale Datei konnte nicht geladen werden: ") + errorText(error),
                           true};
    }
}

SourceState LocalData::keepAnswer(Source source, const QByteArray& body) const
{
    // Decoding failures reach the caller; the cache file stays as it was.
    SourceState state{source, Parser::decode(body, source), QDateTime::currentDateTimeUtc(),
                      QStringLiteral("Geladen"), false};
    try {
        AtomicFile::write(cacheFile(source), body);
    } catch (const std::exception& error) {
        state.message = QStringLiteral("Geladen; lokale Speicherung fehlgeschlagen: ") + errorText(error);
    }
    return state;
}
