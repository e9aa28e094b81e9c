#pragma once

#include "app/EnergyRow.h"
#include "app/SourceState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BackgroundCollection;
class BillingStore;
class LiveStore;
class PowerServices;
class ShellyStore;
struct SnapshotInputs;
class LocalData;
class MeterStore;
class CollectorStore;
class ReportStore;

// The root of ownership: every domain store is a member and lives as long as
// the application. Holds each feed's load state and the daily rows of all
// feeds, runs the feed refresh and the local backups, and carries what passes
// between the window, the tray and the commands. Used on the GUI thread only;
// a setter given an equal value emits nothing, while states and rows notify
// on every assignment.
class EnergyStore : public QObject
{
    Q_OBJECT

public:
    // Makes one local backup snapshot and returns the new snapshot folder;
    // throws AppError on failure.
    using BackupMaker = std::function<QCoro::Task<QString>()>;

    static constexpr std::chrono::seconds automaticBackupInterval{21600};
    static constexpr std::chrono::seconds deferredBackupSpacing{600};
    static constexpr std::chrono::seconds deferredBackupMinimum{2};

    // Over LocalData::shared(); creates the domain stores, which read their
    // files now.
    explicit EnergyStore(QObject* parent = nullptr);
    // Over another data actor (tests).
    explicit EnergyStore(LocalData& data, QObject* parent = nullptr);
    ~EnergyStore() override;

    // One state per feed, in the order of Source::allCases().
    const QList<SourceState>& states() const { return m_states; }
    const SourceState& state(Source source) const;

    MeterStore& meter() const { return *m_meter; }
    BillingStore& billing() const { return *m_billing; }
    ReportStore& reports() const { return *m_reports; }
    CollectorStore& collector() const { return *m_collector; }
    // The data folder the store reads and backs up.
    LocalData& data() const { return m_data; }
    LiveStore& live() const { return *m_live; }
    ShellyStore& shelly() const { return *m_shelly; }
    BackgroundCollection& background() const { return *m_background; }
    PowerServices& services() const { return *m_services; }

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

    // True while refresh() runs.
    bool loading() const { return m_loading; }
    // The daily rows of all feeds, oldest first.
    const QList<EnergyRow>& rows() const { return m_rows; }
    // Raised by 1 after every computation of rows(); only grows.
    qint64 revision() const { return m_revision; }

    const QString& backupMessage() const { return m_backupMessage; }
    bool backingUp() const { return m_backingUp; }

    // The studio plant's commissioning day; none until insights or PV
    // investments know one.
    std::optional<QString> balanceStudioCommissioned() const;

    // Reloads every feed; a call while one runs returns at once. Never throws.
    QCoro::Task<void> refresh();
    // Fills states and rows from the caches and start data, once rows exist
    // no more. Never throws.
    QCoro::Task<void> loadCachedRows();
    // One local backup now; a call while one runs returns at once. Never throws.
    QCoro::Task<void> backup();
    // One backup a little later; further calls join the pending one.
    void scheduleBackup();
    bool backupScheduled() const { return m_deferredBackup.isActive(); }

    // How long a deferred backup waits: 2 s after the change, and at least
    // 600 s after the last completed backup.
    static std::chrono::milliseconds
    deferredBackupDelay(std::optional<std::chrono::steady_clock::time_point> lastCompleted,
                        std::chrono::steady_clock::time_point now);

    // The local backup; by default a snapshot of the data folder, and again
    // after an empty maker.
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
    BackupMaker localSnapshot() const;
    QCoro::Task<SourceState> fetchOne(SourceState previous);
    void setState(const SourceState& state);
    void setRows(QList<EnergyRow> rows);
    void setLoading(bool loading);
    void setBackingUp(bool backingUp);
    void setBackupMessage(const QString& message);
    qsizetype sourceIndex(Source source) const;

    LocalData& m_data;
    QList<SourceState> m_states;
    MeterStore* m_meter;
    BillingStore* m_billing;
    ReportStore* m_reports;
    LiveStore* m_live;
    ShellyStore* m_shelly;
    CollectorStore* m_collector;
    BackgroundCollection* m_background;
    PowerServices* m_services;
    QString m_menuPowerText = QStringLiteral("PV —");
    std::optional<QString> m_navigationRequest;
    bool m_quickMeterEntry = false;
    QString m_startupMessage;
    bool m_loading = false;
    QList<EnergyRow> m_rows;
    qint64 m_revision = 0;
    QString m_backupMessage = QStringLiteral("Noch keine Sicherung in dieser Sitzung.");
    bool m_backingUp = false;
    // In memory only: a new run starts without them.
    std::optional<std::chrono::steady_clock::time_point> m_automaticBackupAt;
    std::optional<std::chrono::steady_clock::time_point> m_lastCompletedBackup;
    QTimer m_deferredBackup;
    BackupMaker m_backupMaker;
};
