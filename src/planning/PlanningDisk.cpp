#include "PlanningDisk.h"

#include "core/PersistenceActivity.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

void writeConfig(const QString& path, const PlanningConfig& config)
{
    config.validated();
    AtomicFile::write(path, config.encoded());
}

PlanningConfig loadConfig(const QString& directory, const QString& path, const QString& backupPath)
{
    std::optional<QByteArray> previous;
    PlanningConfig config;
    if (QFileInfo::exists(path)) {
        previous = AtomicFile::read(path);
        config = PlanningConfig::read(*previous);
    }
    if (!config.applyConfirmedPlantRatings())
        return config;
    if (!QDir().mkpath(directory))
        throw FileError(QStringLiteral("Der Datenordner „%1“ kann nicht angelegt werden.").arg(directory));
    // A first start has no previous bytes to keep.
    if (previous)
        AtomicFile::write(backupPath, *previous);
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
        return std::optional<SolarForecast>(SolarForecast::decode(AtomicFile::read(path)));
    };
    co_return co_await m_executor.run(std::move(job));
}
