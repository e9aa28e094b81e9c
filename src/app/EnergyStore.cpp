/*
 * Builds the application's domain stores, wires them together and fronts them for the rest of the
 * program. Reads and backup calls pass straight through to the feed and backup stores, whose
 * change signals are re-emitted from here. The background collection gets callbacks into this
 * object: it starts the guarded refresh, sets the tray text and asks for the snapshot inputs at
 * the end of each tick. Those inputs, like the PV monitor's, are assembled afresh from several
 * stores on each call. The little state kept here is mostly interface requests and messages, which
 * signal only on a real change.
 */
#include "EnergyStore.h"

#include "BackgroundCollection.h"
#include "core/BackupStore.h"
#include "economics/PVInvestmentStore.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveStore.h"
#include "feeds/LocalData.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/PVMonitorStore.h"
#include "insights/InsightsStore.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "planning/PlanningStore.h"
#include "recovery/RecoveryStore.h"
#include "reports/ReportStore.h"
#include "services/PowerServices.h"
#include "services/SnapshotBuilder.h"
#include "sources/collector/CollectorStore.h"
#include "sources/dirigera/DirigeraStore.h"
#include "sources/matter/MatterStore.h"
#include "sources/shelly/ShellySamples.h"
#include "sources/shelly/ShellyStore.h"
#include "sources/tapo/TapoStore.h"
#include "sources/tuya/TuyaStore.h"
#include "supply/SupplyStore.h"

#include <QPointer>

EnergyStore::EnergyStore(QObject* parent) : EnergyStore(LocalData::shared(), parent) {}

// The domain stores in their fixed order; each is created once and never replaced.
// The collection loop follows the services it publishes through.
EnergyStore::EnergyStore(LocalData& data, QObject* parent)
    : QObject(parent), m_data(data), m_feeds(new FeedStore(data, this)), m_meter(new MeterStore(this)),
      m_billing(new BillingStore(this)), m_reports(new ReportStore(this)), m_live(new LiveStore(this)),
      m_matter(new MatterStore(this)), m_tapo(new TapoStore(LocalData::directory(), this)),
      m_tuya(new TuyaStore(LocalData::directory(), {}, this)),
      m_insights(new InsightsStore(LocalData::directory(), this)),
      m_planning(new PlanningStore(LocalData::directory(), this)),
      m_supply(new SupplyStore(LocalData::directory(), this)),
      m_fusion(new FusionForecastStore(LocalData::directory(), this)),
      m_pvMonitor(new PVMonitorStore(
          *m_fusion, [this] { return pvMonitorInputs(); }, this)),
      m_shelly(new ShellyStore(LocalData::directory(), ShellyStore::bundledSeed(), this)),
      m_dirigera(new DirigeraStore(LocalData::directory(), this)),
      m_collector(new CollectorStore(LocalData::directory(), CollectorStore::bundledSeedPath(), this)),
      m_investments(new PVInvestmentStore(LocalData::directory(), QStringLiteral(":/Startdaten"), this)),
      m_services(new PowerServices(this)),
      m_background(
          new BackgroundCollection({.feeds = *m_feeds,
                                    .meter = *m_meter,
                                    .live = *m_live,
                                    .tapo = *m_tapo,
                                    .tuya = *m_tuya,
                                    .matter = m_matter,
                                    .insights = *m_insights,
                                    .planning = *m_planning,
                                    .supply = *m_supply,
                                    .fusion = *m_fusion,
                                    .pvMonitor = *m_pvMonitor,
                                    .collector = *m_collector,
                                    .shelly = *m_shelly,
                                    .dirigera = *m_dirigera,
                                    .investments = *m_investments,
                                    .services = *m_services,
                                    .refreshFeeds = [this] { return refresh(); },
                                    .showTrayText = [this](const QString& text) { setMenuPowerText(text); },
                                    .snapshotSources = [this] { return snapshotInputs(); },
                                    .externalBackup = [this] { return m_recovery->backup(false); }},
                                   this)),
      m_backups(new BackupStore([data = &data] { return data->backup(); }, this)),
      m_recovery(new RecoveryStore(
          [data = &data]() -> QCoro::Task<QByteArray> {
              // The folder must exist before it can be exported, so the two steps run in sequence.
              // The captured pointer is read again after the first suspension, and captures live
              // in the lambda object, so that object has to outlive the coroutine it starts.
              const QString folder = co_await data->backup();
              co_return co_await data->backupExport(folder);
          },
          LocalData::directory(), this))
{
    // Signal-to-signal connections: a listener can connect to this object alone and need not know
    // which store holds the value.
    connect(m_feeds, &FeedStore::statesChanged, this, &EnergyStore::statesChanged);
    connect(m_feeds, &FeedStore::loadingChanged, this, &EnergyStore::loadingChanged);
    connect(m_feeds, &FeedStore::rowsChanged, this, &EnergyStore::rowsChanged);
    connect(m_feeds, &FeedStore::revisionChanged, this, &EnergyStore::revisionChanged);
    connect(m_backups, &BackupStore::backupMessageChanged, this, &EnergyStore::backupMessageChanged);
    connect(m_backups, &BackupStore::backingUpChanged, this, &EnergyStore::backingUpChanged);
}

EnergyStore::~EnergyStore() = default;

// Flattens four device stores into one list of PowerSource entries, in the order Shelly, Tuya,
// insights, collector. There is no suspension point in here, so the collected values belong to one
// moment on the GUI thread.
SnapshotInputs EnergyStore::snapshotInputs() const
{
    SnapshotInputs inputs;
    inputs.live = m_live->readings();
    // Taken once and used for all freshness checks below, so two devices are never judged against
    // different clocks.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const ShellySample& sample : m_shelly->latest()) {
        // A sample whose device is no longer listed still appears, under its raw id.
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
    const QList<DeviceProfile>& profiles = m_insights->config().profiles;
    // The first profile with the id wins; without one the caller's own name is kept.
    const auto profileName = [&profiles](const QString& id, const QString& fallback) {
        for (const DeviceProfile& profile : profiles) {
            if (profile.id == id)
                return profile.name;
        }
        return fallback;
    };
    for (const TuyaMeter& meter : m_tuya->devices()) {
        // The prefixed id is both the snapshot id and the key for the profile lookup, so a profile
        // for this meter must carry the "Tuya:" prefix too.
        const QString id = QStringLiteral("Tuya:") + meter.id;
        inputs.devices.append(
            PowerSource{id, profileName(id, meter.name), meter.watts, meter.received, meter.fresh(now)});
    }
    for (const DeviceSample& sample : m_insights->latest()) {
        if (!SnapshotBuilder::listsInsightsDevice(sample.device))
            continue;
        // Kept in fractional seconds, as maxGap is compared in seconds: with a maxGap of 120, a
        // sample 119.5 s old is fresh and one 120.5 s old is not. A sample dated after now has a
        // negative age and counts as not fresh.
        const double age = double(sample.date.msecsTo(now)) / 1000.0;
        inputs.devices.append(PowerSource{sample.device, profileName(sample.device, sample.device),
                                          sample.watts, sample.date, age >= 0 && age <= sample.maxGap});
    }
    // Collector records bring their own name; profiles are not consulted.
    for (const CollectorRecord& record : m_collector->latest()) {
        inputs.devices.append(PowerSource{record.measurementID(), record.name, record.watts, record.received,
                                          record.fresh(now)});
    }
    inputs.rows = m_feeds->rows();
    inputs.billingStarts = m_billing->starts();
    inputs.meterReadings = m_meter->readings();
    return inputs;
}

// This and the getters below cache nothing, so a value read before a co_await may differ from one
// read after it.
const QList<SourceState>& EnergyStore::states() const
{
    return m_feeds->states();
}

const SourceState& EnergyStore::state(Source source) const
{
    return m_feeds->state(source);
}

bool EnergyStore::loading() const
{
    return m_feeds->loading();
}

const QList<EnergyRow>& EnergyStore::rows() const
{
    return m_feeds->rows();
}

qint64 EnergyStore::revision() const
{
    return m_feeds->revision();
}

const QString& EnergyStore::backupMessage() const
{
    return m_backups->backupMessage();
}

bool EnergyStore::backingUp() const
{
    return m_backups->backingUp();
}

void EnergyStore::setMenuPowerText(const QString& text)
{
    // The tray loop calls this every 30 s, mostly with a chance of the same text; listeners hear
    // only of changes.
    if (m_menuPowerText == text)
        return;
    m_menuPowerText = text;
    emit menuPowerTextChanged(text);
}

void EnergyStore::setNavigationRequest(const std::optional<QString>& request)
{
    // Repeating a request that is still set emits nothing. To ask for the same target twice, it
    // must be cleared with nullopt in between.
    if (m_navigationRequest == request)
        return;
    m_navigationRequest = request;
    emit navigationRequestChanged(request);
}

void EnergyStore::setQuickMeterEntry(bool requested)
{
    // The flag has to go back to false before a further true is signalled.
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

std::optional<QString> EnergyStore::balanceStudioCommissioned() const
{
    // The insights settings first, then the PV investments' studio plant.
    if (const std::optional<QString> day = m_insights->config().studioCommissioned)
        return day;
    // The first plant with this id ends the search, and its value is returned as it stands, even
    // if no day is set there.
    for (const PVInvestment& plant : m_investments->plants())
        if (plant.id == QLatin1String("studio"))
            return plant.commissioned;
    return std::nullopt;
}

// Called at start-up and on every 15th tick through the background collection. An overlapping call
// does not wait for the running one: it finishes at once, and its caller goes on with the rows as
// they are.
QCoro::Task<void> EnergyStore::refresh()
{
    // The backup belongs to the refresh: a second call returns until both end.
    if (m_refreshing || m_feeds->loading())
        co_return;
    m_refreshing = true;
    // This object can be destroyed while the coroutine is suspended. The guard is therefore tested
    // after each await, before a member is touched again.
    QPointer<EnergyStore> self(this);
    co_await m_feeds->refresh();
    if (!self)
        co_return;
    // Runs after the feeds, so a due backup is made once their refresh has ended.
    co_await m_backups->backupIfDue();
    if (self)
        m_refreshing = false;
}

QCoro::Task<void> EnergyStore::loadCachedRows()
{
    return m_feeds->loadCachedRows();
}

QCoro::Task<void> EnergyStore::backup()
{
    return m_backups->backup();
}

void EnergyStore::scheduleBackup()
{
    m_backups->scheduleBackup();
}

bool EnergyStore::backupScheduled() const
{
    return m_backups->backupScheduled();
}

std::chrono::milliseconds
EnergyStore::deferredBackupDelay(std::optional<std::chrono::steady_clock::time_point> lastCompleted,
                                 std::chrono::steady_clock::time_point now)
{
    return BackupStore::deferredBackupDelay(lastCompleted, now);
}

void EnergyStore::setBackupMaker(BackupMaker maker)
{
    m_backups->setBackupMaker(std::move(maker));
}

// The PV monitor store receives this as a callback during construction, yet it reads the planning,
// insights and investment stores, so it must not be called until the constructor has finished.
PVMonitorInputs EnergyStore::pvMonitorInputs() const
{
    PVMonitorInputs inputs;
    inputs.rows = rows();
    // Peak power of the first array with this id. An id that is not configured gives 0.0, so a
    // missing array and one rated zero look the same to the monitor.
    const auto rating = [this](const QString& id) {
        for (const SolarArray& array : m_planning->config().arrays) {
            if (array.id == id)
                return array.kWp;
        }
        return 0.0;
    };
    // The ids must match the planning configuration exactly, including case. The studio is
    // "Atelier" there but "studio" among the investment plants, so the two lookups cannot share
    // one id.
    inputs.houseKWp = rating(QStringLiteral("Haus"));
    inputs.studioKWp = rating(QStringLiteral("Atelier"));
    inputs.studioCommissioned = balanceStudioCommissioned();
    return inputs;
}
