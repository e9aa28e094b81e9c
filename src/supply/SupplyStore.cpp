/*
 * Holds the contracts, the index series and a feed awaiting review, and moves them between memory,
 * disk and a fetched feed in coroutines. Loading comes first, as saving, refreshing and accepting
 * an index do nothing before the store is ready and writable. Those three also write the series,
 * so they queue for numbered turns and never work on it at the same time. QPointers let a resumed
 * coroutine notice that the store was destroyed while it waited. The cost methods change nothing:
 * they pass the current contracts and series on to the tariff calculation.
 */
#include "SupplyStore.h"

#include "SupplyDisk.h"
#include "SupplyHistorySeed.h"
#include "TariffMath.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <exception>
#include <qcoro/qcorosignal.h>

// Holds a turn of the series; hands it on when it ends, however it ends.
class SupplyStore::SeriesTurn
{
public:
    explicit SeriesTurn(SupplyStore* store) : m_store(store) {}
    ~SeriesTurn()
    {
        // The pointer is null once the store is gone, so a turn that ends later touches nothing.
        if (m_store) {
            // The counter goes up before the signal, because woken waiters compare it with their
            // ticket.
            ++m_store->m_servedTurn;
            emit m_store->seriesTurnPassed();
        }
    }
    // A copy would end the same turn twice and so skip the ticket of a waiter.
    SeriesTurn(const SeriesTurn&) = delete;
    SeriesTurn& operator=(const SeriesTurn&) = delete;

private:
    QPointer<SupplyStore> m_store;
};

namespace {

const QString refreshed =
    QStringLiteral("Abruf erfolgreich. Neue abgeschlossene BELIX-Monate sind gespeichert. "
                   "Tarifänderungen und Indexkorrekturen unter Import prüfen bestätigen.");

} // namespace

// Uses the start data built into the program as Qt resources; the other constructor lets the
// caller choose both the disk and that directory.
SupplyStore::SupplyStore(const QString& directory, QObject* parent)
    : SupplyStore(std::make_unique<SupplyDisk>(directory), QStringLiteral(":/Startdaten"), parent)
{
}

SupplyStore::SupplyStore(std::unique_ptr<SupplyDisk> disk, QString startData, QObject* parent)
    : QObject(parent), m_disk(std::move(disk)), m_startData(std::move(startData))
{
}

SupplyStore::~SupplyStore() = default;

// Signals on every call, even for an equal value. The setters for flags, message and time below
// stay silent when nothing changes.
void SupplyStore::setConfig(const SupplyConfig& config)
{
    m_config = config;
    emit configChanged();
}

void SupplyStore::setIndexes(const QList<SupplyIndex>& indexes)
{
    m_indexes = indexes;
    emit indexesChanged();
}

void SupplyStore::setPending(const std::optional<CociterFeed>& pending)
{
    m_pending = pending;
    emit pendingChanged();
}

void SupplyStore::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void SupplyStore::setWritable(bool writable)
{
    if (m_writable == writable)
        return;
    m_writable = writable;
    emit writableChanged();
}

void SupplyStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SupplyStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void SupplyStore::setLastChecked(const std::optional<QDateTime>& checked)
{
    if (m_lastChecked == checked)
        return;
    m_lastChecked = checked;
    emit lastCheckedChanged();
}

QString SupplyStore::historyMessage()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // Up to 15 significant digits without trailing zeros, so 7.5 is shown as "7,5" and 5.0 as "5".
    return QStringLiteral("Historische Vertragsmodellrechnung und RLP 2021–2026 ergänzt. Haus: ") +
           german.toString(Household::billedHouseKVA, 'g', 15) + QStringLiteral(" kVA; Lieferbeginn ") +
           Household::supplyContractStart.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral(". Persönliche Verträge bleiben erhalten.");
}

std::optional<QByteArray> SupplyStore::startData(const QString& name) const
{
    const QString path = QDir(m_startData).filePath(name);
    QFile file(path);
    // A missing file is a normal case and gives no value; one that exists but cannot be opened is
    // an error and ends the load.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Startdaten „%1“ konnten nicht gelesen werden: %2")
                            .arg(name, file.errorString()));
    return file.readAll();
}

QCoro::Task<void> SupplyStore::load(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans)
{
    return m_load.run([this, tariffs = std::move(tariffs), plans = std::move(plans)]() mutable {
        return loadOnce(std::move(tariffs), std::move(plans));
    });
}

// Wraps the steps so that no standard exception leaves the load: a failure becomes a message and a
// store that refuses to write.
QCoro::Task<void> SupplyStore::loadOnce(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans)
{
    QPointer<SupplyStore> self(this);
    // Null stands for success, so an error with an empty but non-null text would still count as a
    // failure.
    QString failure;
    try {
        co_await loadSteps(std::move(tariffs), std::move(plans));
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isNull()) {
        // With this off, save(), refresh(), acceptIndex() and acceptStatutory() return early,
        // which keeps the unreadable originals from being overwritten.
        setWritable(false);
        setMessage(QStringLiteral("Lieferantendaten nicht lesbar; Originale bleiben erhalten: ") + failure);
    }
    // Ready means that loading has ended, not that it worked; the writable flag tells the two
    // apart.
    setReady(true);
}

// Runs in a fixed order: contracts, series, review feed, shipped history. The history comes last
// because it is merged into the contracts set before. An exception skips the remaining steps and
// leaves what the earlier ones have set.
QCoro::Task<void> SupplyStore::loadSteps(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans)
{
    SupplyDisk& disk = *m_disk;

    // A save of two files that a kill cut off is completed first.
    co_await disk.finishTogether(contractsFile);
    co_await disk.finishTogether(indexesFile);

    // Contracts; the first start takes the older tariffs and cost plans over.
    if (std::optional<SupplyConfig> stored = co_await disk.read<SupplyConfig>(contractsFile)) {
        setConfig(stored->validated());
    } else {
        SupplyConfig migrated;
        migrated.migrate(tariffs, plans);
        migrated.contracts.append(SupplyContract::cociter());
        const SupplyConfig checked = migrated.validated();
        // Written before it is set, so a failed write leaves no migrated contracts in memory that
        // the disk lacks.
        co_await disk.write(checked, contractsFile);
        setConfig(migrated);
    }

    // The series, with the seed's months that it lacks; stored months win.
    std::optional<CociterFeed> seed;
    if (const std::optional<QByteArray> bytes = startData(QStringLiteral("cociter-seed.json")))
        seed = CociterFeed::decode(*bytes);
    const std::optional<QList<SupplyIndex>> stored = co_await disk.read<QList<SupplyIndex>>(indexesFile);
    QList<SupplyIndex> merged = stored.value_or(QList<SupplyIndex>());
    if (seed) {
        for (const SupplyIndex& index : seed->indexes) {
            // The search also sees months appended in this loop, so a month that the seed holds
            // twice is added once.
            const bool known = std::any_of(merged.cbegin(), merged.cend(), [&](const SupplyIndex& entry) {
                return entry.month == index.month;
            });
            if (!known)
                merged.append(index);
        }
    }
    const QList<SupplyIndex> checked =
        SupplyConfig::validateIndexes(merged, Dates::key(QDateTime::currentDateTimeUtc()));
    setIndexes(checked);
    // The seed only adds months, so the size is enough to tell: 60 stored and 62 after merging
    // means a write, while an already complete series is not written again.
    if (!stored || stored->size() != checked.size())
        co_await disk.write(checked, indexesFile);

    // The review file wins over the seed feed.
    if (std::optional<CociterFeed> review = co_await disk.read<CociterFeed>(reviewFile))
        setPending(review);
    else
        setPending(seed);

    // The shipped history, once per revision.
    if (const std::optional<QByteArray> bytes = startData(QStringLiteral("supply-history.json"))) {
        const SupplyHistorySeed history = SupplyHistorySeed::decode(*bytes);
        const SupplyConfig applied = history.applying(m_config);
        // applying() returns the configuration unchanged when the revision is already in it, so a
        // different revision is the sign that a merge took place and has to be stored.
        if (applied.historyRevision != m_config.historyRevision) {
            co_await disk.write(applied, contractsFile);
            setConfig(applied);
            setMessage(historyMessage());
        }
    }
}

QCoro::Task<void> SupplyStore::save()
{
    if (!m_ready || !m_writable)
        co_return;
    QPointer<SupplyStore> self(this);
    // The ticket is drawn at the call, so turns are served in the order in which they were asked
    // for.
    co_await awaitSeriesTurn(m_nextTurn++);
    if (!self)
        co_return;
    SeriesTurn turn(this);
    // Copied once the turn has begun, so the save includes what the previous writer left. Edits
    // made while it encodes and writes do not change it halfway.
    const SupplyConfig config = m_config;
    const QList<SupplyIndex> indexes = m_indexes;
    QString failure;
    try {
        // Both parts are checked and encoded before anything is written, so an invalid series
        // leaves the contracts file untouched as well.
        QByteArray contracts = co_await m_disk->encoded(config.validated());
        QByteArray series =
            co_await m_disk->encoded(SupplyConfig::validateIndexes(indexes, Dates::key(m_now())));
        // Together: a kill between the two files would pair contracts and series of two saves.
        co_await m_disk->writeTogether(
            {{contractsFile, std::move(contracts)}, {indexesFile, std::move(series)}});
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    setMessage(failure.isNull() ? QStringLiteral("Verträge und BELIX lokal mit Vorversion gesichert.")
                                : failure);
}

// Waits until the ticket is served. Each turn that ends wakes all waiters: when ticket 5 ends, 6
// goes on and 7 waits again. A caller that resumes with the store alive must create a SeriesTurn,
// or the counter stops and later tickets wait forever.
QCoro::Task<void> SupplyStore::awaitSeriesTurn(qint64 ticket)
{
    QPointer<SupplyStore> self(this);
    // The pointer is tested first, as the counter must not be read from a destroyed store.
    while (self && m_servedTurn != ticket)
        co_await qCoro(this, &SupplyStore::seriesTurnPassed);
}

// Fetches the feed, adds its new months to the series and keeps the feed for review. A forced call
// ignores the automatic setting and the waiting time, but not the busy flag, so two refreshes
// never overlap.
QCoro::Task<void> SupplyStore::refresh(bool force)
{
    if (!m_ready || !m_writable || m_busy)
        co_return;
    const QDateTime now = m_now();
    if (!force) {
        if (!m_config.automatic)
            co_return;
        if (m_lastAttempt) {
            // In milliseconds: a day after a success, five minutes after a failure. After a failed
            // attempt at 10:00:00, an automatic call at exactly 10:05:00 still returns, and one a
            // moment later runs.
            const qint64 wait = m_lastAttemptSucceeded ? 86400000 : 300000;
            if (m_lastAttempt->msecsTo(now) <= wait)
                co_return;
        }
    }
    setBusy(true);
    m_lastAttempt = now;
    // Assumed to have failed until the end is reached, so every error on the way leads to the
    // short wait.
    m_lastAttemptSucceeded = false;
    QPointer<SupplyStore> self(this);
    try {
        // Fetched before a ticket is drawn, so a slow download does not hold up saves and index
        // corrections.
        const CociterFeed feed = co_await m_disk->fetch();
        if (!self)
            co_return;
        co_await awaitSeriesTurn(m_nextTurn++);
        if (!self)
            co_return;
        SeriesTurn turn(this);
        // Stored months keep their values; the feed's new ones are marked as fetched.
        QList<SupplyIndex> merged = m_indexes;
        for (const SupplyIndex& index : feed.indexes) {
            const bool known = std::any_of(merged.cbegin(), merged.cend(), [&](const SupplyIndex& entry) {
                return entry.month == index.month;
            });
            if (!known) {
                SupplyIndex fetched = index;
                fetched.automatic = true;
                merged.append(fetched);
            }
        }
        const QList<SupplyIndex> checked = SupplyConfig::validateIndexes(merged, Dates::key(m_now()));
        QByteArray series = co_await m_disk->encoded(checked);
        QByteArray review = co_await m_disk->encoded(feed);
        if (!self)
            co_return;
        // Together: a kill between them would keep the months of one feed
        // beside another one for review.
        std::exception_ptr failure;
        try {
            co_await m_disk->writeTogether(
                {{indexesFile, std::move(series)}, {reviewFile, std::move(review)}});
        } catch (...) {
            // C++ allows no co_await in a catch handler, and the series file has to be read again,
            // so the exception is kept for later.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The series in memory stays what its file holds.
            try {
                // Reading back shows whether the new series reached its file despite the error.
                // The pointer is tested after the read, since the store can disappear during it.
                // If the read fails too, memory stays as it is and the first error is the one
                // reported.
                if (co_await m_disk->read<QList<SupplyIndex>>(indexesFile) == checked && self)
                    setIndexes(checked);
            } catch (const std::exception&) {
            }
            // Goes to the outer handler, which shows the message; the attempt stays marked as
            // failed.
            std::rethrow_exception(failure);
        }
        // Memory follows only after both files are written. The new feed replaces one that was
        // still waiting for review.
        setIndexes(checked);
        setPending(feed);
        m_lastAttemptSucceeded = true;
        setLastChecked(m_now());
        setMessage(refreshed);
    } catch (const std::exception& error) {
        if (self)
            setMessage(errorText(error));
    }
    if (self)
        setBusy(false);
}

QCoro::Task<void> SupplyStore::acceptIndex(SupplyIndex index)
{
    // Before a complete load the series in memory is not the one on disk.
    if (!m_ready || !m_writable)
        co_return;
    QPointer<SupplyStore> self(this);
    co_await awaitSeriesTurn(m_nextTurn++);
    if (!self)
        co_return;
    SeriesTurn turn(this);
    // Leaves out the entry for that month and then appends the new one, so a known month is
    // replaced and an unknown one is added.
    QList<SupplyIndex> list;
    for (const SupplyIndex& entry : std::as_const(m_indexes)) {
        if (entry.month != index.month)
            list.append(entry);
    }
    list.append(index);
    try {
        const QList<SupplyIndex> checked = SupplyConfig::validateIndexes(list, Dates::key(m_now()));
        co_await m_disk->write(checked, indexesFile);
        if (!self)
            co_return;
        // Reached only after the check and the write, so a refused correction leaves the series in
        // memory as it was.
        setIndexes(checked);
        setMessage(QStringLiteral("Indexkorrektur bestätigt."));
    } catch (const std::exception& error) {
        if (self)
            setMessage(errorText(error));
    }
}

QCoro::Task<void> SupplyStore::importCard(SupplyContract card)
{
    // A card counts as known by supplier and card month together; its product and rates are not
    // compared.
    for (const SupplyContract& contract : m_config.contracts) {
        if (contract.supplier == card.supplier && contract.cardMonth == card.cardMonth) {
            setMessage(
                QStringLiteral("Tarifkarte bereits vorhanden. Einzelne Netz-/Steuersätze im bestehenden "
                               "Vertrag mit eigener Gültigkeit ergänzen."));
            co_return;
        }
    }
    SupplyConfig config = m_config;
    // The card gets a new id and starts inactive, whatever it carried itself.
    card.id = QUuid::createUuid();
    card.active = false;
    config.contracts.append(card);
    // Set before saving, because save() writes the configuration it finds in memory.
    setConfig(config);
    co_await save();
}

// The two codes are named one by one so that they count as statutory whatever their category is.
bool SupplyStore::isStatutory(const SupplyComponent& component)
{
    return component.category == SupplyCategory::network || component.category == SupplyCategory::tax ||
           component.code == QLatin1String("networkFixed") || component.code == QLatin1String("prosumer");
}

// Puts a confirmed statutory rate into one contract from the effective day on and cuts existing
// rates of the same code and register around it. The change shows in memory first and is taken
// back if the check or the write fails. Only the contracts file is written, so no series turn is
// needed.
QCoro::Task<void> SupplyStore::acceptStatutory(SupplyComponent component, QString effective, QUuid contractId)
{
    if (!m_writable)
        co_return;
    const auto found = std::find_if(m_config.contracts.cbegin(), m_config.contracts.cend(),
                                    [&](const SupplyContract& c) { return c.id == contractId; });
    if (found == m_config.contracts.cend() || !Dates::parse(effective))
        co_return;
    if (!isStatutory(component)) {
        setMessage(QStringLiteral("Vertragsformel und Lieferantenpauschalen bleiben unverändert."));
        co_return;
    }
    // A copy, because the iterator points into the configuration that is replaced below, and
    // because the way back needs the old state.
    const SupplyContract previous = *found;
    // The day must lie in the contract, whose until day is excluded, and before the rate's own
    // end. The rate's own start is not tested, as the effective day replaces it.
    if (!(effective >= previous.from && effective < previous.until && effective < component.until)) {
        setMessage(QStringLiteral(
            "Wirksamkeitsdatum liegt außerhalb des Vertrags oder des bekannten Satzzeitraums."));
        co_return;
    }

    SupplyComponent added = component;
    added.id = QUuid::createUuid();
    added.from = effective;
    // Cut to the contract's end, so that the rate does not outlast it.
    added.until = std::min(component.until, previous.until);
    QList<SupplyComponent> components;
    for (const SupplyComponent& existing : previous.components) {
        if (existing.code != added.code || existing.register_ != added.register_) {
            components.append(existing);
            continue;
        }
        // An existing rate from 2025-01-01 to 2027-01-01 and a new one from 2026-01-01 to
        // 2026-07-01 give the old rate for 2025, the new one for half a year and the old one again
        // from July 2026.
        const QString start = std::max(effective, existing.from);
        const QString end = std::min(added.until, existing.until);
        // Ranges that merely touch have an empty intersection, so the existing rate stays whole.
        if (!(start < end)) {
            components.append(existing);
            continue;
        }
        if (existing.from < effective) {
            SupplyComponent before = existing;
            before.until = effective;
            components.append(before);
        }
        if (added.until < existing.until) {
            SupplyComponent after = existing;
            // The part before the change keeps the old id, so the part after it needs another when
            // both remain.
            after.id = QUuid::createUuid();
            after.from = added.until;
            components.append(after);
        }
    }
    components.append(added);

    SupplyConfig changed = m_config;
    for (SupplyContract& contract : changed.contracts) {
        if (contract.id == contractId)
            contract.components = components;
    }
    setConfig(changed);

    // A failure takes back only this contract: other edits made meanwhile stay.
    const auto restore = [this, &previous] {
        SupplyConfig current = m_config;
        for (SupplyContract& contract : current.contracts) {
            if (contract.id == previous.id)
                contract = previous;
        }
        setConfig(current);
    };
    QPointer<SupplyStore> self(this);
    try {
        // Checked inside the try block, so that a refused configuration is taken back just like a
        // failed write.
        const SupplyConfig checked = changed.validated();
        co_await m_disk->write(checked, contractsFile);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        restore();
        setMessage(errorText(error));
        co_return;
    }
    if (self)
        setMessage(QStringLiteral("Bestätigter Netz-/Steuersatz ab ") + effective +
                   QStringLiteral(" übernommen."));
}

std::optional<SupplyIndex> SupplyStore::latestIndex() const
{
    std::optional<SupplyIndex> latest;
    for (const SupplyIndex& index : m_indexes) {
        // Keys of the form "yyyy-MM" compare as text in order of time, so the list need not be
        // sorted.
        if (!latest || index.month > latest->month)
            latest = index;
    }
    return latest;
}

// Replaces the readings of the two boundary days by the period's own, so each of these days has
// exactly one reading. Readings outside the period are passed on too, and the boundary readings
// come last, so the result is not in order of days.
QList<MeterReading> SupplyStore::periodReadings(const BillingPeriodSummary& period,
                                                const QList<MeterReading>& readings)
{
    QList<MeterReading> result;
    for (const MeterReading& reading : readings) {
        if (reading.day != period.start.day && reading.day != period.latest.day)
            result.append(reading);
    }
    result.append(period.start);
    // A period that starts and ends on the same day would otherwise hold that day twice.
    if (period.latest.day != period.start.day)
        result.append(period.latest);
    return result;
}

CompletedSupplyReport SupplyStore::completed(const BillingPeriodSummary& period,
                                             const MeterStore& meter) const
{
    return completed(period, meter.readings());
}

SupplyResult SupplyStore::result(const BillingPeriodSummary& period, const MeterStore& meter,
                                 SupplyAllocation method) const
{
    return result(period, meter.readings(), method);
}

CompletedSupplyReport SupplyStore::completed(const BillingPeriodSummary& period,
                                             const QList<MeterReading>& readings) const
{
    // A meter change makes the readings on both sides incomparable, so the report carries only a
    // note and nothing is calculated.
    if (period.interrupted) {
        CompletedSupplyReport report;
        report.notes = {
            period.start.day + QStringLiteral(" bis ") + period.latest.day +
            QStringLiteral(": Zählerwechsel im Ablesezeitraum; getrennte Abrechnung erforderlich.")};
        return report;
    }
    // The completed report always uses the profile allocation, while result() leaves the method to
    // its caller.
    return TariffMath::completed(period.start.day, period.latest.day, periodReadings(period, readings),
                                 m_config, m_indexes, SupplyAllocation::profile, Dates::key(m_now()));
}

SupplyResult SupplyStore::result(const BillingPeriodSummary& period, const QList<MeterReading>& readings,
                                 SupplyAllocation method) const
{
    if (period.interrupted) {
        SupplyResult empty;
        // The issue keeps total() from giving a cost, so the empty result cannot be taken for zero
        // euros.
        empty.issues = {QStringLiteral("Zählerwechsel im Ablesezeitraum.")};
        return empty;
    }
    return TariffMath::calculate(period.start.day, period.latest.day, periodReadings(period, readings),
                                 m_config, m_indexes, method, std::nullopt);
}
