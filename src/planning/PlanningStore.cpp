/*
 * Holds the planning state for the interface and connects it with the files, the reading reminder,
 * the solar estimate and the monthly reports. load() fills configuration, reports and forecast in
 * that order and then marks the store ready; saving and report making refuse to run before that,
 * or after a failed load. Changes pass through setters that emit a signal only when the value
 * differs. The coroutines can outlive the store, so after a suspension they check a QPointer
 * before touching members. One busy flag keeps forecast and report requests from overlapping.
 */
#include "PlanningStore.h"

#include "MonthlyReport.h"
#include "core/Dates.h"
#include "feeds/FeedStore.h"
#include "insights/InsightsStore.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "platform/Autostart.h"
#include "platform/DesktopNotifications.h"
#include "supply/SupplyStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace {

const QString notificationsOff = QStringLiteral("Mitteilungen für Enlumo sind deaktiviert. Bitte in den "
                                                "Mitteilungseinstellungen dieses Rechners erlauben.");
const QString reminderFailed = QStringLiteral("Ableseerinnerung konnte nicht eingerichtet werden: ");
const QString reminderUndelivered = QStringLiteral("Mitteilung nicht zustellbar: ");

} // namespace

const QString PlanningStore::reminderIdentifier = QStringLiteral("enlumo.manual-meter");
const QString PlanningStore::reminderSummary = QStringLiteral("Enlumo · Zähler ablesen");
const QString PlanningStore::reminderBody = QStringLiteral(
    "Ferraris-Zähler prüfen und den heutigen Stand unter Zählerstände eintragen. Sinkende Stände "
    "bei Einspeisung sind zulässig.");

PlanningStore::PlanningStore(const QString& directory, QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); }), m_disk(directory)
{
    connect(&m_reminder, &ReminderTimer::dueChanged, this, &PlanningStore::reminderDueChanged);
    // The timer only announces that the reminder is due; posting runs as a coroutine of its own,
    // with its failures turned into the reminder message inside postReminder().
    connect(&m_reminder, &ReminderTimer::fired, this,
            [this] { QCoro::connect(postReminder(), this, [] {}); });
}

PlanningStore::~PlanningStore() = default;

// Changes memory only. The file and the armed reminder follow with the next save().
void PlanningStore::setConfig(const PlanningConfig& config)
{
    if (m_config == config)
        return;
    m_config = config;
    emit configChanged();
}

// Asks the system each time instead of keeping a copy that could differ from the actual setting.
bool PlanningStore::loginEnabled() const
{
    return Autostart::enabled();
}

QCoro::Task<void> PlanningStore::load()
{
    return m_load.run([this] { return loadOnce(); });
}

QCoro::Task<void> PlanningStore::loadOnce()
{
    QPointer<PlanningStore> self(this);
    try {
        // The three reads share one try block: a failure skips the later ones, so unreadable
        // reports also leave the forecast unset.
        const PlanningConfig config = co_await m_disk.load();
        if (!self)
            co_return;
        setConfig(config);
        const QList<MonthlySummary> reports = co_await m_disk.summaries();
        if (!self)
            co_return;
        setReports(reports);
        const std::optional<SolarForecast> forecast = co_await m_disk.cachedForecast();
        if (!self)
            co_return;
        setForecast(forecast);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // What was assigned before the failure stays.
        m_loadFailure =
            QStringLiteral("Planungsdaten nicht lesbar; Original bleibt erhalten: ") + errorText(error);
        setMessage(m_loadFailure);
        // Blocks save() and makeReport(), which would otherwise replace the unreadable file with
        // the defaults or an incomplete list still in memory.
        setWritable(false);
    }
    // Set after a failure too, since ready means that loading has ended, not that it worked. It
    // comes before the reminder, so nobody waits for the permission query.
    setReady(true);
    // The notification server keeps no schedule: the reminder is armed anew
    // at every start.
    co_await scheduleReminder();
}

// The result tells whether the file was written. A failure to set up the reminder afterwards
// appears in the reminder message and does not turn it to false.
QCoro::Task<bool> PlanningStore::save()
{
    if (!m_ready)
        co_return false;
    if (!m_writable) {
        // Otherwise a later message would hide why nothing is saved.
        setMessage(m_loadFailure);
        co_return false;
    }
    QPointer<PlanningStore> self(this);
    try {
        // Passed by value: an edit made while the write runs is not part of this save.
        co_await m_disk.save(m_config);
    } catch (const std::exception& error) {
        if (self)
            setMessage(errorText(error));
        co_return false;
    }
    // The write succeeded even though the store is gone, hence true.
    if (!self)
        co_return true;
    setMessage(QStringLiteral("Planung gespeichert."));
    co_await scheduleReminder();
    co_return true;
}

QCoro::Task<void> PlanningStore::scheduleReminder()
{
    // Marks the newest call. If a second save starts while the first still awaits the permission,
    // the first holds 1 against m_scheduling 2 and ends without arming its outdated time.
    const quint64 scheduling = ++m_scheduling;
    setReminderMessage(QString());
    // Disarmed before the first suspension, so the old time cannot fire while the new one is being
    // set up, and switching the reminder off takes effect at once.
    m_reminder.disarm();
    if (!m_config.reminderEnabled)
        co_return;
    // Copied before the wait, so the time armed is the one this call was started for.
    const int hour = m_config.reminderHour;
    const int minute = m_config.reminderMinute;

    QPointer<PlanningStore> self(this);
    DesktopNotifications::Permission permission;
    try {
        permission = co_await DesktopNotifications::permission();
    } catch (const NotificationError& error) {
        if (self && scheduling == m_scheduling)
            setReminderMessage(reminderFailed + error.message());
        co_return;
    }
    if (!self || scheduling != m_scheduling)
        co_return;
    if (permission == DesktopNotifications::Permission::notGranted) {
        setReminderMessage(notificationsOff);
        co_return;
    }
    m_reminder.arm(hour, minute);
}

// Updates the text without touching the timer, unlike scheduleReminder().
QCoro::Task<void> PlanningStore::refreshReminderStatus()
{
    if (!m_config.reminderEnabled) {
        setReminderMessage(QString());
        co_return;
    }
    QPointer<PlanningStore> self(this);
    // Starts as granted so that a failed query ends in an empty message and not in a refusal.
    DesktopNotifications::Permission permission = DesktopNotifications::Permission::granted;
    try {
        permission = co_await DesktopNotifications::permission();
    } catch (const NotificationError&) {
        // Only a refusal is reported here; scheduling reports the rest.
    }
    if (!self)
        co_return;
    setReminderMessage(permission == DesktopNotifications::Permission::notGranted ? notificationsOff
                                                                                  : QString());
}

QCoro::Task<void> PlanningStore::postReminder()
{
    QPointer<PlanningStore> self(this);
    try {
        co_await DesktopNotifications::post(reminderIdentifier, reminderSummary, reminderBody);
    } catch (const NotificationError& error) {
        // Without a notification server the user gets the same hint as with notifications switched
        // off.
        if (self)
            setReminderMessage(error.noServer() ? notificationsOff : reminderUndelivered + error.message());
    }
}

// Reuses an estimate younger than an hour if its key still fits the configuration: at 3599 s the
// request is declined, at 3600 s it goes out. A changed array or site alters the key and skips the
// wait.
QCoro::Task<void> PlanningStore::refreshForecast()
{
    if (m_busy)
        co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An estimate from the future (the clock was set back) is not fresh.
    if (m_forecast && m_forecast->configKey == PlanningDisk::key(m_config)) {
        const qint64 age = m_forecast->fetched.secsTo(now);
        if (age >= 0 && age < 3600) {
            setMessage(QStringLiteral("Prognose liegt lokal vor; nächster Abruf nach einer Stunde möglich."));
            co_return;
        }
    }
    setBusy(true);
    QPointer<PlanningStore> self(this);
    try {
        // On failure the exception leaves m_forecast as it was, so the older estimate stays
        // visible beside the error message. Both outcomes reach the line that clears the busy
        // flag.
        const SolarForecast forecast = co_await m_disk.fetchForecast(m_config);
        if (!self)
            co_return;
        setForecast(forecast);
        setMessage(QStringLiteral("PV-Prognose lokal gespeichert."));
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        setMessage(errorText(error));
    }
    setBusy(false);
}

QCoro::Task<void> PlanningStore::makeReport(QDate month, ReportSources sources)
{
    // Before the load the stored reports are not known yet: writing the list
    // then would drop them from the file.
    if (!m_ready || !m_writable || m_busy)
        co_return;
    setBusy(true);
    const MonthlyReport::Month period = MonthlyReport::month(month);
    // Taken once, so the check for a completed month and the report's time stamp agree.
    const QDateTime now = m_clock();
    // A month whose end is now counts as completed.
    if (period.end > now) {
        setMessage(QStringLiteral("Monatsberichte werden nur für abgeschlossene Monate erstellt."));
        setBusy(false);
        co_return;
    }

    // Collected without a suspension in between, so the report describes one state of the sources.
    MonthlyReportInputs inputs;
    inputs.rows = sources.feeds.rows();
    inputs.readings = sources.meter.readings();
    inputs.supply = sources.supply.config();
    inputs.indexes = sources.supply.indexes();
    inputs.profiles = sources.insights.config().profiles;
    inputs.studioCommissioned = sources.insights.config().studioCommissioned;
    inputs.days = sources.insights.days();
    inputs.selectedIDs = sources.insights.selectedIDs();
    inputs.historyErrors = sources.insights.errors().size();
    inputs.payments = m_config.payments;
    const MonthlySummary report{period.key, now, MonthlyReport::lines(period, inputs)};

    // An older report of the same month gives way to the new one.
    QList<MonthlySummary> reports{report};
    for (const MonthlySummary& stored : m_reports) {
        if (stored.month != report.month)
            reports.append(stored);
    }
    // Month keys are compared as text, in descending order.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const MonthlySummary& a, const MonthlySummary& b) { return a.month > b.month; });

    QPointer<PlanningStore> self(this);
    try {
        // The file is written before the list in memory changes. If it fails, m_reports still
        // matches what is stored.
        co_await m_disk.saveReports(reports);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        setMessage(errorText(error));
        setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    setReports(reports);
    setMessage(QStringLiteral("Monatsbericht ") + report.month +
               QStringLiteral(" gespeichert; HTML, PDF und JSON exportierbar."));
    setBusy(false);
}

// Creates the missing reports of completed months, oldest first. The rows must be in ascending
// date order, since the first one is taken as the start of the data.
QCoro::Task<void> PlanningStore::catchUpReports(ReportSources sources)
{
    if (!m_config.monthlyReports)
        co_return;
    const QList<EnergyRow>& rows = sources.feeds.rows();
    if (rows.isEmpty())
        co_return;
    const QDate today = Dates::day(m_clock());
    // Goes back twelve months at most. On 15 March 2025, with older rows present, the loop runs
    // from March 2024 to February 2025; the current month is excluded.
    const QDate earliest = std::max(rows.first().date, today.addMonths(-12));
    const QDate current(today.year(), today.month(), 1);
    QPointer<PlanningStore> self(this);
    for (QDate month(earliest.year(), earliest.month(), 1); month < current; month = month.addMonths(1)) {
        const QString key = Dates::key(month).left(7);
        const bool stored = std::any_of(m_reports.cbegin(), m_reports.cend(),
                                        [&key](const MonthlySummary& report) { return report.month == key; });
        if (stored)
            continue;
        // Awaited one at a time because makeReport() returns without a report while the store is
        // busy. A month that fails does not stop the later ones.
        co_await makeReport(month, sources);
        if (!self)
            co_return;
    }
}

void PlanningStore::setLogin(bool on)
{
    try {
        Autostart::setEnabled(on, QCoreApplication::applicationFilePath());
    } catch (const std::exception& error) {
        setMessage(errorText(error));
        return;
    }
    setMessage(QStringLiteral("Anmeldeeinstellung geändert."));
}

// Sets the time for reports and reminder alike; the age check of the forecast reads the system
// clock instead. The copy has to precede the move.
void PlanningStore::setClock(ReminderTimer::Clock clock)
{
    m_clock = clock;
    m_reminder.setClock(std::move(clock));
}

void PlanningStore::setReports(const QList<MonthlySummary>& reports)
{
    if (m_reports == reports)
        return;
    m_reports = reports;
    emit reportsChanged();
}

void PlanningStore::setForecast(const std::optional<SolarForecast>& forecast)
{
    if (m_forecast == forecast)
        return;
    m_forecast = forecast;
    emit forecastChanged();
}

void PlanningStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

// Setting the same text again emits nothing, so a second successful save in a row gives no new
// signal.
void PlanningStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void PlanningStore::setReminderMessage(const QString& message)
{
    if (m_reminderMessage == message)
        return;
    m_reminderMessage = message;
    emit reminderMessageChanged();
}

void PlanningStore::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void PlanningStore::setWritable(bool writable)
{
    if (m_writable == writable)
        return;
    m_writable = writable;
    emit writableChanged();
}
