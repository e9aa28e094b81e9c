#pragma once

#include "CociterFeed.h"
#include "CompletedSupplyReport.h"
#include "LegacyCostPlan.h"
#include "LegacyTariff.h"
#include "SupplyAllocation.h"
#include "SupplyConfig.h"
#include "SupplyIndex.h"
#include "SupplyResult.h"
#include "meter/BillingPeriodSummary.h"
#include "meter/MeterReading.h"
#include "platform/RunOnce.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class MeterStore;
class SupplyDisk;

// The supply contracts, the BELIX series and the fetched feed that waits for
// review, loaded once at start and saved with a one-step previous version.
// GUI thread only. Operations never throw; they report through message().
// config, indexes and pending signal every assignment, the other fields only
// a change.
class SupplyStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString contractsFile = QStringLiteral("supply-contracts.json");
    static inline const QString indexesFile = QStringLiteral("index-series.json");
    static inline const QString reviewFile = QStringLiteral("cociter-review.json");

    // Over a disk in the data folder. `startData` holds the optional seeds
    // "cociter-seed.json" and "supply-history.json".
    explicit SupplyStore(const QString& directory, QObject* parent = nullptr);
    SupplyStore(std::unique_ptr<SupplyDisk> disk, QString startData = QStringLiteral(":/Startdaten"),
                QObject* parent = nullptr);
    ~SupplyStore() override;

    const SupplyConfig& config() const { return m_config; }
    // The page edits the configuration in place, then saves.
    void setConfig(const SupplyConfig& config);
    const QList<SupplyIndex>& indexes() const { return m_indexes; }
    const std::optional<CociterFeed>& pending() const { return m_pending; }
    bool ready() const { return m_ready; }
    bool writable() const { return m_writable; }
    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }
    const std::optional<QDateTime>& lastChecked() const { return m_lastChecked; }
    SupplyDisk& disk() const { return *m_disk; }

    // The one load of a launch, handed the older planning tariffs and cost
    // plans for the first start's migration. A call while the load runs
    // waits for it; a later call does nothing.
    QCoro::Task<void> load(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans);
    // Checks and writes the contracts, then the series. Does nothing before
    // the load has ended or after it failed.
    QCoro::Task<void> save();

    // The sentence shown when the shipped supply history was merged in.
    static QString historyMessage();

    // The store's time; replaceable so tests check the waits without waiting.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_now = std::move(clock); }

    // Fetches the feed, appends the completed months the series lacks and
    // keeps the feed for review. Unless forced: only with the automatic
    // switch on and more than a day after a successful attempt, five minutes
    // after a failed one. Does nothing while busy, before the load or after
    // it failed.
    QCoro::Task<void> refresh(bool force);
    // Puts the month into the series as given, replacing a stored one.
    // Nothing happens before the load or after it failed.
    QCoro::Task<void> acceptIndex(SupplyIndex index);
    // Adds a card of the review feed as an inactive contract, then saves.
    QCoro::Task<void> importCard(SupplyContract card);
    // Adds a confirmed network or tax rate to the contract from `effective`
    // on, ending the earlier sections of its code and register there, and
    // writes the contracts. Silent while not writable, for an unknown
    // contract or a day that is no day key.
    QCoro::Task<void> acceptStatutory(SupplyComponent component, QString effective, QUuid contractId);
    // Whether a component is a rate set by the grid operator or by law.
    static bool isStatutory(const SupplyComponent& component);
    // The entry with the greatest month; the first of equals.
    std::optional<SupplyIndex> latestIndex() const;

    // The costs of a billing period's completed months, spread by the
    // profile weights; and of the whole period with the given spreading.
    // Read the meter readings once; set no message.
    CompletedSupplyReport completed(const BillingPeriodSummary& period, const MeterStore& meter) const;
    SupplyResult result(const BillingPeriodSummary& period, const MeterStore& meter,
                        SupplyAllocation method) const;
    // The same over the given validated meter readings.
    CompletedSupplyReport completed(const BillingPeriodSummary& period,
                                    const QList<MeterReading>& readings) const;
    SupplyResult result(const BillingPeriodSummary& period, const QList<MeterReading>& readings,
                        SupplyAllocation method) const;
    // The meter readings with the period's start and latest readings in
    // place of those of their days, appended after the others.
    static QList<MeterReading> periodReadings(const BillingPeriodSummary& period,
                                              const QList<MeterReading>& readings);

signals:
    void configChanged();
    void indexesChanged();
    void pendingChanged();
    void readyChanged();
    void writableChanged();
    void busyChanged();
    void messageChanged();
    void lastCheckedChanged();
    // A change of the series has ended; the next may begin.
    void seriesTurnPassed();

private:
    class SeriesTurn;
    // Changes of the series run one at a time in call order, each building
    // its list from indexes() when its turn comes, so none undoes another.
    QCoro::Task<void> awaitSeriesTurn(qint64 ticket);
    void setIndexes(const QList<SupplyIndex>& indexes);
    void setPending(const std::optional<CociterFeed>& pending);
    void setReady(bool ready);
    void setWritable(bool writable);
    void setBusy(bool busy);
    void setMessage(const QString& message);
    void setLastChecked(const std::optional<QDateTime>& checked);
    QCoro::Task<void> loadOnce(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans);
    QCoro::Task<void> loadSteps(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans);
    // The start-data file's bytes, absent when it is not there; throws FileError.
    std::optional<QByteArray> startData(const QString& name) const;

    SupplyConfig m_config;
    QList<SupplyIndex> m_indexes;
    std::optional<CociterFeed> m_pending;
    bool m_ready = false;
    bool m_writable = true;
    bool m_busy = false;
    QString m_message;
    std::unique_ptr<SupplyDisk> m_disk;
    std::optional<QDateTime> m_lastAttempt;
    bool m_lastAttemptSucceeded = false;
    std::optional<QDateTime> m_lastChecked;
    QString m_startData;
    RunOnce m_load;
    Clock m_now = [] { return QDateTime::currentDateTimeUtc(); };
    qint64 m_nextTurn = 0;
    qint64 m_servedTurn = 0;
};
