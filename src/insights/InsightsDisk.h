#pragma once

#include "DeviceDay.h"
#include "DeviceHistoryScan.h"
#include "DeviceSample.h"
#include "HistoryBundle.h"
#include "InsightDayCache.h"
#include "InsightReport.h"
#include "InsightsConfig.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// All file work of the device insights, one operation at a time on its own
// thread: the settings "insights.json" with its one-step backup
// "insights.backup.json", the saved evaluations "device-reports.json", the
// device history scan and the day cache. Failures reach the caller
// unchanged. Nothing creates the data folder here: writing into a missing one
// fails.
class InsightsDisk
{
public:
    explicit InsightsDisk(QString root);

    // The daily energy of the samples, integrating only what changed since
    // the last call. The samples of the latest history bundle are walked only
    // after the part the scan knows unchanged.
    QCoro::Task<QList<DeviceDay>> daily(QList<DeviceSample> samples);
    // Files the history scan has decoded so far.
    QCoro::Task<qint64> decodedFiles();

    // The stored settings, validated; the defaults when there is no file.
    QCoro::Task<InsightsConfig> loadConfig();
    // Validates before touching anything, then keeps the previous bytes as
    // the backup and replaces the file.
    QCoro::Task<> saveConfig(InsightsConfig config);
    // The saved evaluations, each validated, all or none; empty without a file.
    QCoro::Task<QList<InsightReport>> reports();
    // Replaces the evaluations file with the list as given.
    QCoro::Task<> saveReports(QList<InsightReport> reports);

    // The device history scan; never fails. `progress` is called on the
    // disk's thread as the files that changed are decoded.
    QCoro::Task<HistoryBundle> history(DeviceHistoryScan::Progress progress = {});

private:
    void requireFolder(const QString& file) const;

    QString m_root;
    DeviceHistoryScan m_scan;
    InsightDayCache m_dayCache;
    qint64 m_dayRevision = -1; // the bundle whose samples the day cache holds
    // Last, so its jobs have ended before the members they use go.
    SerialExecutor m_executor;
};
