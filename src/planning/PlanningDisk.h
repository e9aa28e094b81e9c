#pragma once

#include "MonthlySummary.h"
#include "PlanningConfig.h"
#include "SolarForecast.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The planning files of the data folder, handled one request at a time on a
// thread of their own: "planning.json", "monthly-reports.json" and
// "solar-forecast.json", all compact JSON, written atomically and without a
// backup copy; only the one-time plant-ratings migration keeps the previous
// "planning.json" as "planning.backup.json". Writes count as saves in flight
// while they run. Called from the GUI thread.
class PlanningDisk
{
public:
    explicit PlanningDisk(QString directory);

    const QString& directory() const { return m_directory; }
    QString configPath() const;
    QString backupPath() const;
    QString reportsPath() const;
    QString forecastPath() const;

    // The validated configuration, or the new one when there is no file,
    // migrated to the confirmed plant ratings once (the old bytes first go
    // to the backup file, then the result is saved). Throws; an unreadable
    // or invalid file is left untouched.
    QCoro::Task<PlanningConfig> load();
    // Validates, then replaces "planning.json". Throws; an invalid
    // configuration is never written.
    QCoro::Task<void> save(PlanningConfig config);
    // The stored reports, as stored; empty without a file. Throws.
    QCoro::Task<QList<MonthlySummary>> summaries();
    QCoro::Task<void> saveReports(QList<MonthlySummary> reports);
    // The cached estimate; none without a file. Throws.
    QCoro::Task<std::optional<SolarForecast>> cachedForecast();
    // Asks the estimate service once per array, in order, combines the
    // answers and writes "solar-forecast.json" before returning. Throws;
    // after a failure the cached file is unchanged.
    QCoro::Task<SolarForecast> fetchForecast(PlanningConfig config);

    // The configuration as the estimate sees it:
    // latitude|longitude|id:kWp:tilt:azimuth per array in configuration order.
    static QString key(const PlanningConfig& config);

    // The setting with the service's base address; the public service when absent.
    static inline const QString serviceKey = QStringLiteral("forecastSolar.url");
    static inline const QString defaultService = QStringLiteral("https://api.forecast.solar");
    static constexpr qint64 maxAnswerBytes = 1999999;

private:
    QString m_directory;
    SerialExecutor m_executor;
};
