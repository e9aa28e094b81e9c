/*
 * Runs each request outside the executor and hands only the received body to it, where the body is
 * decoded and then stored. fetch and home(false) write the cache files; load and home(true) read
 * them back and mark the result offline. Decoding comes before writing in both write paths, so an
 * answer that does not decode never replaces an older file. The jobs capture copies of the paths,
 * body and source, not this object.
 */
#include "LiveData.h"

#include "ConnectionPreferences.h"
#include "ConnectionSettings.h"
#include "core/DataError.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

// An answer without a status counts as a failure, and so does a redirect or a 304.
bool isSuccess(const FeedNetwork::Answer& answer)
{
    return answer.status && *answer.status >= 200 && *answer.status <= 299;
}

} // namespace

LiveData::LiveData(FeedNetwork& network) : m_network(network) {}

LiveData& LiveData::shared()
{
    static LiveData* const instance = new LiveData; // lives as long as the process
    return *instance;
}

QString LiveData::folder()
{
    return Paths::dataDirectory() + QStringLiteral("/Aktuell");
}

QString LiveData::cacheFile(Source source)
{
    return folder() + QLatin1Char('/') + source.rawValue() + QStringLiteral(".json");
}

QString LiveData::homeCacheFile()
{
    return folder() + QStringLiteral("/home-connect.json");
}

QUrl LiveData::homeURL()
{
    return ConnectionPreferences::url(QStringLiteral("homeConnect"),
                                      ConnectionSettings::defaults().value(QStringLiteral("homeConnect")));
}

QCoro::Task<LiveReading> LiveData::fetch(Source source)
{
    // A retired source ends here, before any request goes out.
    if (const auto note = source.retirementNote())
        throw DataError::schema(*note);
    const FeedNetwork::Answer answer = co_await m_network.get(ConnectionPreferences::url(source), m_timeout);
    if (!isSuccess(answer))
        throw DataError::schema(QStringLiteral("Keine erfolgreiche Serverantwort"));
    const QByteArray body = answer.body;
    const QString file = cacheFile(source);
    // A throw from decode leaves the job before the write. A failed write throws too, so the
    // caller then gets no reading although the body decoded.
    co_return co_await m_executor.run([body, source, file] {
        LiveReading reading = LiveReading::decode(body, source, QDateTime::currentDateTimeUtc());
        AtomicFile::write(file, body);
        return reading;
    });
}

QCoro::Task<HomeSnapshot> LiveData::home(bool cached)
{
    const QString file = homeCacheFile();
    if (cached) {
        co_return co_await m_executor.run([file] {
            // Nothing is caught here, unlike in load, so a failed read or decode reaches the
            // caller as an exception.
            HomeSnapshot snapshot = HomeSnapshot::decode(AtomicFile::read(file));
            snapshot.offline = true;
            return snapshot;
        });
    }
    const FeedNetwork::Answer answer = co_await m_network.get(homeURL(), m_timeout);
    if (!isSuccess(answer))
        throw DataError::schema(QStringLiteral("Home-Connect-Serverantwort fehlgeschlagen"));
    const QByteArray body = answer.body;
    co_return co_await m_executor.run([body, file] {
        HomeSnapshot snapshot = HomeSnapshot::decode(body);
        AtomicFile::write(file, body);
        return snapshot;
    });
}

QCoro::Task<std::optional<LiveReading>> LiveData::load(Source source)
{
    // Both candidates carry the same file name, first in Aktuell, then one folder up, where
    // LocalData::shared() keeps its feed cache.
    const QString primary = cacheFile(source);
    const QString fallback =
        Paths::dataDirectory() + QLatin1Char('/') + source.rawValue() + QStringLiteral(".json");
    co_return co_await m_executor.run([source, primary, fallback]() -> std::optional<LiveReading> {
        // A live file that exists but no longer decodes does not fall back.
        const QString chosen = QFileInfo::exists(primary) ? primary : fallback;
        try {
            LiveReading reading =
                LiveReading::decode(AtomicFile::read(chosen), source, QDateTime::currentDateTimeUtc());
            reading.offline = true;
            // decode was given the present moment as fetch time, which would make an old file look
            // newly fetched, so the file's modification time replaces it.
            const QDateTime modified = QFileInfo(chosen).lastModified();
            // Without a modification time the reading counts as very old.
            reading.fetched =
                modified.isValid() ? modified.toUTC() : QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
            return reading;
        } catch (const AppError&) {
            return std::nullopt;
        }
    });
}
