/*
 * Reads and writes the planning files of one folder and fetches the solar estimate that one of
 * them caches. Each file operation packs copies of its paths and data into a lambda and awaits it
 * on m_executor, so the work never touches the object's members from the other thread. Loading the
 * configuration runs the ratings migration and may therefore write; the other reads do not, and a
 * missing file gives them an empty result. In fetchForecast the requests are awaited one by one in
 * the coroutine, while parsing the answers and writing the cache go to the executor.
 */
#include "PlanningDisk.h"

#include "SolarAnswer.h"
#include "core/MeterError.h"
#include "core/NumberText.h"
#include "core/PersistenceActivity.h"
#include "feeds/FeedNetwork.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <chrono>

namespace {

// Validation throws before the file is touched, so a rejected configuration leaves the stored one
// in place.
void writeConfig(const QString& path, const PlanningConfig& config)
{
    config.validated();
    AtomicFile::write(path, config.encoded());
}

PlanningConfig loadConfig(const QString& directory, const QString& path, const QString& backupPath)
{
    // Holds the exact bytes read, so the backup is a true copy of the old file and not a
    // re-encoding of the decoded configuration.
    std::optional<QByteArray> previous;
    PlanningConfig config;
    if (QFileInfo::exists(path)) {
        previous = AtomicFile::read(path);
        config = PlanningConfig::read(*previous);
    }
    // With the marker already set nothing is written, which makes every load after the migration a
    // pure read.
    if (!config.applyConfirmedPlantRatings())
        return config;
    if (!QDir().mkpath(directory))
        throw FileError(QStringLiteral("Der Datenordner „%1“ kann nicht angelegt werden.").arg(directory));
    // A first start has no previous bytes to keep.
    if (previous)
        AtomicFile::write(backupPath, *previous);
    // The backup must come first. If this write fails, the old file still lacks the marker and the
    // next load repeats the migration.
    writeConfig(path, config);
    return config;
}

} // namespace

PlanningDisk::PlanningDisk(QString directory) : m_directory(std::move(directory)) {}

QString PlanningDisk::configPath() const
{
    return m_directory + QStringLiteral("/planning.json");
}

QString PlanningDisk::backupPath() const
{
    return m_directory + QStringLiteral("/planning.backup.json");
}

QString PlanningDisk::reportsPath() const
{
    return m_directory + QStringLiteral("/monthly-reports.json");
}

QString PlanningDisk::forecastPath() const
{
    return m_directory + QStringLiteral("/solar-forecast.json");
}

QCoro::Task<PlanningConfig> PlanningDisk::load()
{
    // The migration may write.
    PersistenceActivity::Scope saving;
    auto job = [directory = m_directory, path = configPath(), backup = backupPath()] {
        return loadConfig(directory, path, backup);
    };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<void> PlanningDisk::save(PlanningConfig config)
{
    // Lives in the coroutine, so the save counts as in flight until the awaited job has ended,
    // also when it throws.
    PersistenceActivity::Scope saving;
    auto job = [path = configPath(), config = std::move(config)] { writeConfig(path, config); };
    co_await m_executor.run(std::move(job));
}

QCoro::Task<QList<MonthlySummary>> PlanningDisk::summaries()
{
    auto job = [path = reportsPath()] {
        if (!QFileInfo::exists(path))
            return QList<MonthlySummary>();
        return MonthlySummary::decodeList(AtomicFile::read(path));
    };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<void> PlanningDisk::saveReports(QList<MonthlySummary> reports)
{
    PersistenceActivity::Scope saving;
    auto job = [path = reportsPath(), reports = std::move(reports)] {
        AtomicFile::write(path, MonthlySummary::encodeList(reports));
    };
    co_await m_executor.run(std::move(job));
}

QCoro::Task<std::optional<SolarForecast>> PlanningDisk::cachedForecast()
{
    auto job = [path = forecastPath()] {
        if (!QFileInfo::exists(path))
            return std::optional<SolarForecast>();
        // Spelled out because both returns of the lambda must have the same type for it to be
        // deduced.
        return std::optional<SolarForecast>(SolarForecast::decode(AtomicFile::read(path)));
    };
    co_return co_await m_executor.run(std::move(job));
}

// A cached estimate is compared by this text, so a change of position, rating, tilt, azimuth or
// array order makes it stale. An array with tilt 35 and azimuth 0 gives a part ending in ":35:0".
QString PlanningDisk::key(const PlanningConfig& config)
{
    QStringList parts{NumberText::plain(config.latitude), NumberText::plain(config.longitude)};
    for (const SolarArray& array : config.arrays)
        parts << array.id + QLatin1Char(':') + NumberText::plain(array.kWp) + QLatin1Char(':') +
                     QString::number(array.tilt) + QLatin1Char(':') + QString::number(array.azimuth);
    return parts.join(QLatin1Char('|'));
}

QCoro::Task<SolarForecast> PlanningDisk::fetchForecast(PlanningConfig config)
{
    config.validated();
    // One array at 0 kWp, the state of a new configuration, is enough to refuse the request, and
    // so is an empty list.
    bool rated = !config.arrays.isEmpty();
    for (const SolarArray& array : config.arrays)
        rated = rated && array.kWp > 0;
    if (!config.forecastConsent || !rated)
        throw MeterError(QStringLiteral("Standortfreigabe und Leistung beider Anlagen erforderlich."));

    // Read anew for each fetch. Trailing slashes go because "/estimate/" brings its own.
    QString base = ObservedSettings::shared().value(serviceKey, defaultService).toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl baseUrl(base);
    // The site's position goes only to the service over an encrypted connection.
    if (!baseUrl.isValid() || baseUrl.scheme() != QStringLiteral("https") || baseUrl.host().isEmpty())
        throw MeterError(QStringLiteral("Die Adresse von Forecast.Solar muss mit https:// beginnen."));

    const QString site =
        NumberText::plain(config.latitude) + QLatin1Char('/') + NumberText::plain(config.longitude);
    QList<SolarAnswer> answers;
    for (const SolarArray& array : config.arrays) {
        const QUrl url(base + QStringLiteral("/estimate/") + site + QLatin1Char('/') +
                       QString::number(array.tilt) + QLatin1Char('/') + QString::number(array.azimuth) +
                       QLatin1Char('/') + NumberText::plain(array.kWp));
        const FeedNetwork::Answer answer =
            co_await FeedNetwork::shared().get(url, std::chrono::seconds(20), maxAnswerBytes);
        // One bad answer abandons the whole estimate; a sum over some of the arrays would look
        // complete.
        if (answer.oversized || answer.status != 200 || answer.body.size() > maxAnswerBytes)
            throw MeterError(SolarAnswer::unavailable());
        auto reading = [body = answer.body] { return SolarAnswer::read(body); };
        answers << co_await m_executor.run(std::move(reading));
    }

    const SolarAnswer::Combined combined = SolarAnswer::combine(answers);
    // The key comes from the configuration passed by value, so edits made while the requests ran
    // cannot be credited to this estimate.
    SolarForecast forecast{QDateTime::currentDateTimeUtc(), key(config), combined.days, combined.watts,
                           combined.timezone};
    // Opened only now, so waiting for the network does not count as a save in flight.
    PersistenceActivity::Scope saving;
    auto writing = [path = forecastPath(), forecast] { AtomicFile::write(path, forecast.encoded()); };
    co_await m_executor.run(std::move(writing));
    co_return forecast;
}
