#pragma once

#include "DeviceDay.h"
#include "DeviceRun.h"
#include "DeviceSample.h"
#include "InsightNotice.h"
#include "InsightReport.h"
#include "InsightsConfig.h"
#include "platform/RunOnce.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class InsightsDisk;

// The device insights: the user's settings, every measuring point's samples,
// their daily energy, runs and notices, and the saved evaluations. File and
// history work runs on its disk actor, the analysis on worker threads over
// copies; results are assigned here. GUI thread only; a setter given an equal
// value emits nothing.
class InsightsStore : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The application's one notification switch; absent counts as off.
    static inline const QString notificationsKey = QStringLiteral("insights.notifications");
    // Followed by a Brussels day key: the ids of the notices posted that day.
    static inline const QString notifiedPrefix = QStringLiteral("insights.notified.");

    // Over the data folder `root`; touches no file yet.
    explicit InsightsStore(QString root, QObject* parent = nullptr);
    ~InsightsStore() override;

    const InsightsConfig& config() const { return m_config; }
    // Edits go here at once; only save() writes them.
    void setConfig(const InsightsConfig& config);
    void setProfile(qsizetype index, const DeviceProfile& profile);

    const QList<DeviceSample>& samples() const { return m_samples; }
    // The newest sample of each device, from the last full analysis.
    const QList<DeviceSample>& latest() const { return m_latest; }
    const QList<DeviceDay>& days() const { return m_days; }
    // Latest start first.
    const QList<DeviceRun>& runs() const { return m_runs; }
    const QList<InsightNotice>& notices() const { return m_notices; }
    // A newly saved one first.
    const QList<InsightReport>& reports() const { return m_reports; }
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    const QStringList& errors() const { return m_errors; }
    bool busy() const { return m_busy; }
    // While a refresh decodes history files that changed, the share of them
    // decoded so far, 0 to 1; 1 at all other times. The first load of a long
    // history spends most of its time here.
    double readingProgress() const { return m_readingProgress; }
    bool ready() const { return m_ready; }
    bool writable() const { return m_writable; }

    // The devices that count in device totals.
    QSet<QString> selectedIDs() const;

    // Full analyses so far (diagnostics and tests).
    qint64 analyses() const { return m_analyses; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    // Reads the settings and the evaluations once, then refreshes. A call
    // while the load runs waits for it.
    QCoro::Task<void> load();
    // Scans the histories, adopts new devices, analyses what changed and
    // posts new notices while notifications are on. A call while one runs
    // returns at once. Never throws.
    QCoro::Task<void> refresh();
    // Writes the settings, then refreshes.
    QCoro::Task<void> save();
    // Validates the evaluation and stores it first, replacing one of its id.
    QCoro::Task<void> saveReport(InsightReport report);
    // Asks for permission and sets the switch by the answer.
    QCoro::Task<void> enableNotifications();

signals:
    void configChanged();
    void samplesChanged();
    void daysChanged();
    void runsChanged();
    void noticesChanged();
    void reportsChanged();
    void messageChanged(const QString& message);
    void errorsChanged();
    void busyChanged(bool busy);
    void readingProgressChanged(double progress);
    void readyChanged(bool ready);
    void writableChanged(bool writable);

private:
    QCoro::Task<void> loadOnce();
    QCoro::Task<void> notify();
    void setBusy(bool busy);
    void setReadingProgress(double progress);

    InsightsConfig m_config;
    QList<DeviceSample> m_samples;
    QList<DeviceSample> m_latest;
    QList<DeviceDay> m_days;
    QList<DeviceRun> m_runs;
    QList<InsightNotice> m_notices;
    QList<InsightReport> m_reports;
    QString m_message;
    QStringList m_errors;
    bool m_busy = false;
    double m_readingProgress = 1;
    bool m_reading = false; // while a scan may report its progress
    bool m_ready = false;
    bool m_writable = true;
    RunOnce m_load;

    std::unique_ptr<InsightsDisk> m_disk;
    QSet<QString> m_notified;
    qint64 m_analysedRevision = -1;
    QList<DeviceProfile> m_analysedProfiles;
    QString m_analysedDay;
    qint64 m_analyses = 0;
    qint64 m_samplesRevision = -1;
    Clock m_clock;
};
