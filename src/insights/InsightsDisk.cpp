/*
 * Loads and saves the settings and reports files under the data folder, scans the history and
 * derives daily values from samples. Each task passes its work to m_executor, and after
 * construction the scan and the day cache are used only inside those jobs. daily() builds on
 * history(): it can reuse earlier work only for the sample list of the latest scan.
 */
#include "InsightsDisk.h"

#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QFileInfo>

namespace {

const QString configName = QStringLiteral("insights.json");
const QString reportsName = QStringLiteral("device-reports.json");

} // namespace

// m_scan is built from m_root because root has been moved from by then. This needs m_root declared
// before m_scan, as members are initialised in declaration order.
InsightsDisk::InsightsDisk(QString root) : m_root(std::move(root)), m_scan(m_root) {}

QCoro::Task<QList<DeviceDay>> InsightsDisk::daily(QList<DeviceSample> samples)
{
    co_return co_await m_executor.run([this, samples = std::move(samples)] {
        // Only the bundle's own list, shared, is known to be that bundle.
        const HistoryBundle& latest = m_scan.latest();
        // QList copies share their data until one is changed, so equal pointers and sizes identify
        // the bundle's list without comparing samples. An equal but separate list does not count
        // as scanned.
        const bool scanned =
            samples.constData() == latest.samples.constData() && samples.size() == latest.samples.size();
        const DeviceHistoryScan::Continuation& continuation = m_scan.continuation();
        // With the cache at revision 7 and the latest still 7, all samples count as unchanged. If
        // the latest is 8, continues from 7 and keeps 900 of 1000, update() gets 900. Otherwise it
        // gets 0.
        qsizetype unchanged = 0;
        if (scanned && m_dayRevision == latest.revision)
            unchanged = samples.size();
        else if (scanned && m_dayRevision == continuation.previous)
            unchanged = continuation.unchanged;
        QList<DeviceDay> days = m_dayCache.update(samples, unchanged);
        m_dayRevision = scanned ? latest.revision : -1;
        return days;
    });
}

QCoro::Task<qint64> InsightsDisk::decodedFiles()
{
    co_return co_await m_executor.run([this] { return m_scan.decodedFiles(); });
}

QCoro::Task<InsightsConfig> InsightsDisk::loadConfig()
{
    co_return co_await m_executor.run([this] {
        const QString path = m_root + QLatin1Char('/') + configName;
        // A missing file gives the defaults, while a present one that fails decoding or validation
        // throws and does not fall back to them.
        if (!QFileInfo::exists(path))
            return InsightsConfig();
        return InsightsConfig::decode(AtomicFile::read(path)).validated();
    });
}

QCoro::Task<> InsightsDisk::saveConfig(InsightsConfig config)
{
    co_await m_executor.run([this, config = std::move(config)] {
        // Validating before the write leaves the stored file untouched when the settings are
        // refused.
        const InsightsConfig valid = config.validated();
        const QString path = m_root + QLatin1Char('/') + configName;
        requireFolder(path);
        AtomicFile::write(path, valid.encoded(), AtomicFile::Backup::PreviousBytes);
    });
}

QCoro::Task<QList<InsightReport>> InsightsDisk::reports()
{
    co_return co_await m_executor.run([this] {
        const QString path = m_root + QLatin1Char('/') + reportsName;
        QList<InsightReport> valid;
        if (!QFileInfo::exists(path))
            return valid;
        // One report that breaks a rule makes the whole load throw; no shortened list is returned.
        for (const InsightReport& report : InsightReport::decodeList(AtomicFile::read(path)))
            valid.append(report.validated());
        return valid;
    });
}

QCoro::Task<> InsightsDisk::saveReports(QList<InsightReport> reports)
{
    // Expects reports that pass validated(): they are encoded as given, and reports() checks each
    // one when reading.
    co_await m_executor.run([this, reports = std::move(reports)] {
        const QString path = m_root + QLatin1Char('/') + reportsName;
        requireFolder(path);
        AtomicFile::write(path, InsightReport::encodeList(reports));
    });
}

QCoro::Task<HistoryBundle> InsightsDisk::history(DeviceHistoryScan::Progress progress)
{
    co_return co_await m_executor.run(
        [this, progress = std::move(progress)] { return m_scan.scan(progress); });
}

// The shared atomic write creates missing folders; the data folder must
// already be there, or a moved or unmounted one would silently be recreated.
void InsightsDisk::requireFolder(const QString& file) const
{
    if (!QFileInfo(m_root).isDir())
        throw FileError(
            QStringLiteral("Die Datei „%1“ konnte nicht gespeichert werden: Der Datenordner fehlt.")
                .arg(QFileInfo(file).fileName()));
}
