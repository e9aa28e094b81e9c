#pragma once

#include "MonthlySummary.h"
#include "PlanningConfig.h"
#include "PlanningDisk.h"
#include "ReminderTimer.h"
#include "SolarForecast.h"
#include "platform/Paths.h"
#include "platform/RunOnce.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class FeedStore;
class InsightsStore;
class MeterStore;
class SupplyStore;

// The planning data for the whole application: the configuration the pages
// edit, the stored monthly reports, the last solar estimate and the status
// texts. Loaded once per run; after a failed load nothing is written until
// the next start. Runs the daily meter-reading reminder and the start at
// login. GUI thread only; no operation throws: outcomes show in message()
// and reminderMessage().
class PlanningStore : public QObject
{
    Q_OBJECT

public:
    // The stores a monthly report reads; they live as long as this store.
    struct ReportSources
    {
        const FeedStore& feeds;
        const MeterStore& meter;
        const SupplyStore& supply;
        const InsightsStore& insights;
    };

    // directory is the data folder; nothing is read before load().
    explicit PlanningStore(const QString& directory = Paths::dataDirectory(), QObject* parent = nullptr);
    ~PlanningStore() override;

    static const QString reminderIdentifier; // "enlumo.manual-meter"
    static const QString reminderSummary;
    static const QString reminderBody;

    const PlanningConfig& config() const { return m_config; }
    // Pages change the configuration here and then call save().
    void setConfig(const PlanningConfig& config);
    // Newest month first, as stored.
    const QList<MonthlySummary>& reports() const { return m_reports; }
    const std::optional<SolarForecast>& forecast() const { return m_forecast; }
    const QString& message() const { return m_message; }
    const QString& reminderMessage() const { return m_reminderMessage; }
    bool ready() const { return m_ready; }
    bool writable() const { return m_writable; }
    // While an estimate is fetched or a report is made.
    bool busy() const { return m_busy; }
    // When the reading reminder comes next; none while none is armed.
    const std::optional<QDateTime>& reminderDue() const { return m_reminder.due(); }
    bool loginEnabled() const;

    // Reads configuration, reports and estimate once, then arms the reminder.
    // A call while the load runs waits for it.
    QCoro::Task<void> load();
    // Writes the configuration and arms the reminder anew; true when it
    // wrote. Ignored before load() has finished; after a failed load it
    // shows that failure again and writes nothing.
    QCoro::Task<bool> save();
    // Brings the reading reminder in line with the configuration.
    QCoro::Task<void> scheduleReminder();
    // Whether notifications can be shown, for the settings page.
    QCoro::Task<void> refreshReminderStatus();
    // Fetches the solar estimate unless one of the same configuration is
    // less than an hour old; silent while busy.
    QCoro::Task<void> refreshForecast();
    // Makes or replaces the report of the Brussels month that contains
    // `month` and stores the list, newest month first. Silent before the
    // load, while not writable or while busy; a month not yet over is
    // refused with a message.
    QCoro::Task<void> makeReport(QDate month, ReportSources sources);
    // While the switch is on: makes, oldest first, the report of every
    // completed month of the last twelve (none before the first row) that
    // has none yet. A refused month stays missing for the next catch-up.
    QCoro::Task<void> catchUpReports(ReportSources sources);

    // Start at login on or off.
    void setLogin(bool on);
    // Pages report the outcome of their own actions here.
    void setMessage(const QString& message);

    // Tests move time: the reminder's and the reports'.
    void setClock(ReminderTimer::Clock clock);
    QDateTime now() const { return m_clock(); }

signals:
    void configChanged();
    void reportsChanged();
    void forecastChanged();
    void messageChanged();
    void reminderMessageChanged();
    void readyChanged();
    void writableChanged();
    void busyChanged();
    void reminderDueChanged();

private:
    QCoro::Task<void> loadOnce();
    QCoro::Task<void> postReminder();

    void setReports(const QList<MonthlySummary>& reports);
    void setForecast(const std::optional<SolarForecast>& forecast);

    void setReminderMessage(const QString& message);
    void setReady(bool ready);
    void setBusy(bool busy);
    void setWritable(bool writable);

    PlanningConfig m_config;
    QList<MonthlySummary> m_reports;
    std::optional<SolarForecast> m_forecast;
    QString m_message;
    QString m_reminderMessage;
    bool m_ready = false;
    bool m_writable = true;
    bool m_busy = false;
    RunOnce m_load;
    // The sentence of a failed load, shown again when a save is refused.
    QString m_loadFailure;
    // Raised by every scheduling; an older one still waiting for the bus
    // then leaves the reminder to the newer.
    quint64 m_scheduling = 0;
    ReminderTimer m_reminder;
    ReminderTimer::Clock m_clock;
    PlanningDisk m_disk;
};
