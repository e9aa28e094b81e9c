#pragma once

#include "feeds/EnergyRow.h"
#include "feeds/SourceState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BackgroundCollection;
class BackupStore;
class RecoveryStore;
class BillingStore;
class CollectorStore;
class DirigeraStore;
class FeedStore;
class InsightsStore;
class FusionForecastStore;
class PVMonitorStore;
struct PVMonitorInputs;
class LiveStore;
class LocalData;
class MeterStore;
class PlanningStore;
class PowerServices;
class PVInvestmentStore;
class ReportStore;
class ShellyStore;
class MatterStore;
class SupplyStore;
class TapoStore;
class TuyaStore;
struct SnapshotInputs;

// The root of ownership: every domain store is a member and lives as long as
// the application. Carries what passes between the window, the tray and the
// commands, and forwards the feed states, the rows and the backups to the
// stores that hold them. Used on the GUI thread only; a setter given an equal
// value emits nothing.
class EnergyStore : public QObject
{
    Q_OBJECT

public:
    using BackupMaker = std::function<QCoro::Task<QString>()>;

    // Over LocalData::shared(); creates the domain stores, which read their
    // files now.
    explicit EnergyStore(QObject* parent = nullptr);
    // Over another data actor (tests).
    explicit EnergyStore(LocalData& data, QObject* parent = nullptr);
    ~EnergyStore() override;

    FeedStore& feeds() const { return *m_feeds; }
    MeterStore& meter() const { return *m_meter; }
    BillingStore& billing() const { return *m_billing; }
    ReportStore& reports() const { return *m_reports; }
    CollectorStore& collector() const { return *m_collector; }
    // The data folder the store reads and backs up.
    LocalData& data() const { return m_data; }
    LiveStore& live() const { return *m_live; }
    MatterStore& matter() const { return *m_matter; }
    TapoStore& tapo() const { return *m_tapo; }
    TuyaStore& tuya() const { return *m_tuya; }
    InsightsStore& insights() const { return *m_insights; }
    PlanningStore& planning() const { return *m_planning; }
    SupplyStore& supply() const { return *m_supply; }
    FusionForecastStore& fusion() const { return *m_fusion; }
    PVMonitorStore& pvMonitor() const { return *m_pvMonitor; }
    // What the PV monitor judges: the rows, both ratings and the studio's commissioning day.
    PVMonitorInputs pvMonitorInputs() const;
    ShellyStore& shelly() const { return *m_shelly; }
    DirigeraStore& dirigera() const { return *m_dirigera; }
    PVInvestmentStore& investments() const { return *m_investments; }
    BackgroundCollection& background() const { return *m_background; }
    PowerServices& services() const { return *m_services; }
    BackupStore& backups() const { return *m_backups; }
    RecoveryStore& recovery() const { return *m_recovery; }

    // One state per feed, in the order of Source::allCases().
    const QList<SourceState>& states() const;
    const SourceState& state(Source source) const;
    // True while refresh() runs.
    bool loading() const;
    // The daily rows of all feeds, oldest first.
    const QList<EnergyRow>& rows() const;
    // Raised by 1 after every computation of rows(); only grows.
    qint64 revision() const;

    const QString& backupMessage() const;
    bool backingUp() const;

    // What the snapshot is built from, read from the stores now.
    SnapshotInputs snapshotInputs() const;

    // The tray's title; "PV —" until the collection loop sets it.
    const QString& menuPowerText() const { return m_menuPowerText; }
    void setMenuPowerText(const QString& text);

    // A page title, "search" or "export" for the main window, which carries
    // it out and sets it back to none.
    const std::optional<QString>& navigationRequest() const { return m_navigationRequest; }
    void setNavigationRequest(const std::optional<QString>& request);

    // A request to open the entry of today's meter reading.
    bool quickMeterEntry() const { return m_quickMeterEntry; }
    void setQuickMeterEntry(bool requested);

    // What the launch steps reported; set once, at launch.
    const QString& startupMessage() const { return m_startupMessage; }
    void setStartupMessage(const QString& message);

    // The studio plant's commissioning day: the insights settings' when they
    // give one, else the PV investments' studio plant (its seed until they
    // have loaded).
    std::optional<QString> balanceStudioCommissioned() const;

    // Reloads every feed, then makes the local backup when six hours have
    // passed since the last automatic one; a call while one runs returns at
    // once. Never throws.
    QCoro::Task<void> refresh();
    QCoro::Task<void> loadCachedRows();
    QCoro::Task<void> backup();
    void scheduleBackup();
    bool backupScheduled() const;
    static std::chrono::milliseconds
    deferredBackupDelay(std::optional<std::chrono::steady_clock::time_point> lastCompleted,
                        std::chrono::steady_clock::time_point now);
    void setBackupMaker(BackupMaker maker);

signals:
    void statesChanged();
    void menuPowerTextChanged(const QString& text);
    void navigationRequestChanged(const std::optional<QString>& request);
    void quickMeterEntryChanged(bool requested);
    void startupMessageChanged(const QString& message);
    void loadingChanged(bool loading);
    void rowsChanged();
    void revisionChanged(qint64 revision);
    void backupMessageChanged(const QString& message);
    void backingUpChanged(bool backingUp);

private:
    LocalData& m_data;
    FeedStore* m_feeds;
    MeterStore* m_meter;
    BillingStore* m_billing;
    ReportStore* m_reports;
    LiveStore* m_live;
    MatterStore* m_matter;
    TapoStore* m_tapo;
    TuyaStore* m_tuya;
    InsightsStore* m_insights;
    PlanningStore* m_planning;
    SupplyStore* m_supply;
    FusionForecastStore* m_fusion;
    PVMonitorStore* m_pvMonitor;
    ShellyStore* m_shelly;
    DirigeraStore* m_dirigera;
    CollectorStore* m_collector;
    PVInvestmentStore* m_investments;
    PowerServices* m_services;
    BackgroundCollection* m_background;
    BackupStore* m_backups;
    // Created last, after every other domain store.
    RecoveryStore* m_recovery;
    QString m_menuPowerText = QStringLiteral("PV —");
    std::optional<QString> m_navigationRequest;
    bool m_quickMeterEntry = false;
    QString m_startupMessage;
    bool m_refreshing = false;
};
