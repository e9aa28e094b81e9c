/*
 * Creates the domain stores and runs the coroutines that load the feeds, compute the rows and make
 * backups. refresh fills states and rows from the cache if there are no rows yet, fetches the
 * feeds, recomputes the rows from the states and may end with a backup; scheduleBackup reaches the
 * same backup through a timer. Changes go through setters that store the value before they emit.
 * The store can be destroyed while a coroutine is suspended, so each holds a QPointer and tests it
 * before touching members again.
 */
#include "EnergyStore.h"

#include "BackgroundCollection.h"
#include "app/LocalData.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "services/PowerServices.h"
#include "services/SnapshotBuilder.h"
#include "sources/collector/CollectorStore.h"
#include "sources/shelly/ShellySamples.h"
#include "sources/shelly/ShellyStore.h"
#include "ui/LiveStore.h"
#include "ui/ReportStore.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <vector>

namespace {

QList<SourceState> initialStates()
{
    QList<SourceState> states;
    for (Source source : Source::allCases())
        states.append(SourceState(source));
    return states;
}

} // namespace

EnergyStore::EnergyStore(QObject* parent) : EnergyStore(LocalData::shared(), parent) {}

// The domain stores in their fixed order; each is created once and never replaced.
EnergyStore::EnergyStore(LocalData& data, QObject* parent)
    : QObject(parent), m_data(data), m_states(initialStates()), m_meter(new MeterStore(this)),
      m_billing(new BillingStore(this)), m_reports(new ReportStore(this)), m_live(new LiveStore(this)),
      m_shelly(new ShellyStore(LocalData::directory(), ShellyStore::bundledSeed(), this)),
      m_collector(new CollectorStore(LocalData::directory(), CollectorStore::bundledSeedPath(), this)),
      m_background(new BackgroundCollection(this)), m_services(new PowerServices(this)),
      m_backupMaker(localSnapshot())
{
    m_deferredBackup.setSingleShot(true);
    // The timer's end is the task's start: from here on a change schedules the next one.
    connect(&m_deferredBackup, &QTimer::timeout, this, [this] { QCoro::connect(backup(), this, [] {}); });
}

EnergyStore::~EnergyStore() = default;

EnergyStore::BackupMaker EnergyStore::localSnapshot() const
{
    // The maker captures the data object and not the store, so a backup in progress doesn't need
    // the store alive; the data object has to outlive it.
    LocalData* data = &m_data;
    return [data] { return data->backup(); };
}

SnapshotInputs EnergyStore::snapshotInputs() const
{
    SnapshotInputs inputs;
    inputs.live = m_live->readings();
    // One instant for the whole snapshot, so Shelly and collector readings are judged fresh or
    // stale against the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const ShellySample& sample : m_shelly->latest()) {
        // The device id stands in as the name when no known device has it.
        QString name = sample.device;
        for (const ShellyDevice& device : m_shelly->devices()) {
            if (device.id == sample.device) {
                name = device.name;
                break;
            }
        }
        inputs.devices.append(PowerSource{QStringLiteral("Shelly:") + sample.measurementID(), name,
                                          sample.watts, sample.received, ShellySamples::fresh(sample, now)});
    }
    for (const CollectorRecord& record : m_collector->latest()) {
        inputs.devices.append(
            PowerSource{record.measurementID(), record.name, record.watts, record.received, record.fresh(now)});
    }
    inputs.rows = m_rows;
    inputs.billingStarts = m_billing->starts();
    inputs.meterReadings = m_meter->readings();
    return inputs;
}

const SourceState& EnergyStore::state(Source source) const
{
    return m_states.at(sourceIndex(source));
}

qsizetype EnergyStore::sourceIndex(Source source) const
{
    // Finds the entry by its source, not by position. The list starts with one entry per source
    // and setState only replaces entries, so each source of allCases() is found.
    for (qsizetype index = 0; index < m_states.size(); ++index) {
        if (m_states.at(index).source == source)
            return index;
    }
    Q_UNREACHABLE();
    return 0;
}

void EnergyStore::setMenuPowerText(const QString& text)
{
    if (m_menuPowerText == text)
        return;
    m_menuPowerText = text;
    emit menuPowerTextChanged(text);
}

void EnergyStore::setNavigationRequest(const std::optional<QString>& request)
{
    if (m_navigationRequest == request)
        return;
    // Stored before the signal, so a slot that sets the request back to none from within it has
    // the last word.
    m_navigationRequest = request;
    emit navigationRequestChanged(request);
}

void EnergyStore::setQuickMeterEntry(bool requested)
{
    if (m_quickMeterEntry == requested)
        return;
    m_quickMeterEntry = requested;
    emit quickMeterEntryChanged(requested);
}

void EnergyStore::setStartupMessage(const QString& message)
{
    if (m_startupMessage == message)
        return;
    m_startupMessage = message;
    emit startupMessageChanged(message);
}

void EnergyStore::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void EnergyStore::setBackingUp(bool backingUp)
{
    if (m_backingUp == backingUp)
        return;
    m_backingUp = backingUp;
    emit backingUpChanged(backingUp);
}

void EnergyStore::setBackupMessage(const QString& message)
{
    if (m_backupMessage == message)
        return;
    m_backupMessage = message;
    emit backupMessageChanged(message);
}

void EnergyStore::setState(const SourceState& state)
{
    // Emits without comparing, unlike the setters above, so listeners also hear of a fetch that
    // brought nothing new.
    m_states[sourceIndex(state.source)] = state;
    emit statesChanged();
}

void EnergyStore::setRows(QList<EnergyRow> rows)
{
    m_rows = std::move(rows);
    // A slot on rowsChanged that reads revision() still sees the old number; the new one comes
    // with revisionChanged.
    emit rowsChanged();
    ++m_revision;
    emit revisionChanged(m_revision);
}

std::optional<QString> EnergyStore::balanceStudioCommissioned() const
{
    // Both sources of this day, the insights configuration and the PV
    // investments, join the store with their subsystems.
    return std::nullopt;
}

void EnergyStore::setBackupMaker(BackupMaker maker)
{
    // An empty maker brings the local one back.
    m_backupMaker = maker ? std::move(maker) : localSnapshot();
}

QCoro::Task<void> EnergyStore::refresh()
{
    // The flag is tested and set before the first co_await, so on the one GUI thread no second
    // call can slip in between.
    if (m_loading)
        co_return;
    setLoading(true);
    QPointer<EnergyStore> self(this);

    co_await loadCachedRows();
    if (!self)
        co_return;

    // Every feed at once; each state is written back as soon as its fetch ends.
    std::vector<QCoro::Task<SourceState>> children;
    // A copy, because a QCoro task starts when it is called: a fetch that ends without suspending
    // writes to m_states while this loop still runs.
    const QList<SourceState> current = m_states;
    for (const SourceState& state : current) {
        // Retired sources are not fetched; their cached states still go into the rows below.
        if (!state.source.isRetired())
            children.push_back(fetchOne(state));
    }
    // The fetches already run side by side, so waiting for them in turn takes about as long as the
    // slowest. fetchOne turns a failure into a state, so one dead feed doesn't end the refresh.
    for (auto& child : children)
        co_await child;
    if (!self)
        co_return;

    QList<EnergyRow> rows = co_await m_data.rows(m_states);
    if (!self)
        co_return;
    setRows(std::move(rows));

    const auto now = std::chrono::steady_clock::now();
    // Unset until the first refresh, which therefore makes a backup. With the mark at 08:00, a
    // refresh at 13:59 skips it and one at 14:00 makes the next. The steady clock keeps changes of
    // the system time out of this.
    if (!m_automaticBackupAt || now - *m_automaticBackupAt >= automaticBackupInterval) {
        co_await backup();
        if (!self)
            co_return;
        // Also after a failed or skipped backup, so the next try waits 6 h.
        m_automaticBackupAt = std::chrono::steady_clock::now();
    }

    // Loading stays true through the backup, so a refresh asked for meanwhile returns without
    // doing anything.
    setLoading(false);
}

// Takes the state by value, so the coroutine owns its copy for as long as the fetch is suspended.
QCoro::Task<SourceState> EnergyStore::fetchOne(SourceState previous)
{
    QPointer<EnergyStore> self(this);
    SourceState result = previous;
    try {
        result = co_await m_data.fetch(previous.source);
    } catch (const std::exception& error) {
        // The feed keeps its last good reading and fetch time.
        result.cached = true;
        result.message = QStringLiteral("Lokaler Datenstand; Abruf fehlgeschlagen: ") + errorText(error);
    }
    // Without the store nothing is written back, but the awaiting caller still gets its result.
    if (self)
        setState(result);
    co_return result;
}

QCoro::Task<void> EnergyStore::loadCachedRows()
{
    // Rows already computed stay. This keeps a later refresh from overwriting fetched states with
    // cached ones.
    if (!m_rows.isEmpty())
        co_return;
    QPointer<EnergyStore> self(this);

    for (Source source : Source::allCases()) {
        SourceState loaded = co_await m_data.cached(source, LocalData::bundledSeed(source));
        if (!self)
            co_return;
        // Published one by one, so the first feeds show while the others are still being read.
        setState(loaded);
    }

    QList<EnergyRow> rows = co_await m_data.rows(m_states);
    if (!self)
        co_return;
    setRows(std::move(rows));
}

QCoro::Task<void> EnergyStore::backup()
{
    if (m_backingUp)
        co_return;
    setBackingUp(true);
    QPointer<EnergyStore> self(this);

    // The copy lives in this coroutine, so the maker and its captures survive the wait even if
    // setBackupMaker replaces the member.
    const BackupMaker maker = m_backupMaker;
    QString message;
    bool completed = false;
    try {
        const QString location = co_await maker();
        completed = true;
        // cleanPath removes a trailing slash, after which fileName() would be empty:
        // "/backups/a1/" gives "a1".
        message = QStringLiteral("Gesichert: ") + QFileInfo(QDir::cleanPath(location)).fileName() +
                  QStringLiteral(" · bis zu 32 lokale Stände; APFS-Clones wenn verfügbar");
    } catch (const std::exception& error) {
        message = QStringLiteral("Sicherung fehlgeschlagen: ") + errorText(error);
    }
    if (!self)
        co_return;
    // Only a finished backup moves this mark, so the spacing of deferred backups counts from the
    // last success; the mark in refresh moves after a failure too.
    if (completed)
        m_lastCompletedBackup = std::chrono::steady_clock::now();
    setBackupMessage(message);
    setBackingUp(false);
}

std::chrono::milliseconds
EnergyStore::deferredBackupDelay(std::optional<std::chrono::steady_clock::time_point> lastCompleted,
                                 std::chrono::steady_clock::time_point now)
{
    using std::chrono::milliseconds;
    if (!lastCompleted)
        return deferredBackupMinimum;
    // What is left of the spacing since the last finished backup. Supposing a spacing of 10
    // minutes and a minimum of 1, a backup 4 minutes ago gives 6 minutes. Once the spacing has
    // passed this is negative, and the max below lifts it to the minimum.
    const milliseconds left =
        std::chrono::duration_cast<milliseconds>(deferredBackupSpacing - (now - *lastCompleted));
    return std::max<milliseconds>(left, deferredBackupMinimum);
}

void EnergyStore::scheduleBackup()
{
    // A running timer is left alone, so changes in quick succession share one backup and can't
    // keep pushing it back.
    if (m_deferredBackup.isActive())
        return;
    m_deferredBackup.start(deferredBackupDelay(m_lastCompletedBackup, std::chrono::steady_clock::now()));
}
