#include "SupplyStore.h"

#include "SupplyDisk.h"
#include "SupplyHistorySeed.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>

SupplyStore::SupplyStore(const QString& directory, QObject* parent)
    : SupplyStore(std::make_unique<SupplyDisk>(directory), QStringLiteral(":/Startdaten"), parent)
{
}

SupplyStore::SupplyStore(std::unique_ptr<SupplyDisk> disk, QString startData, QObject* parent)
    : QObject(parent), m_disk(std::move(disk)), m_startData(std::move(startData))
{
}

SupplyStore::~SupplyStore() = default;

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
    return QStringLiteral("Historische Vertragsmodellrechnung und RLP 2021–2026 ergänzt. Haus: ") +
           german.toString(Household::billedHouseKVA, 'g', 15) + QStringLiteral(" kVA; Lieferbeginn ") +
           Household::supplyContractStart.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral(". Persönliche Verträge bleiben erhalten.");
}

std::optional<QByteArray> SupplyStore::startData(const QString& name) const
{
    const QString path = QDir(m_startData).filePath(name);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Startdaten „%1“ konnten nicht gelesen werden: %2")
                            .arg(name, file.errorString()));
    return file.readAll();
}

QCoro::Task<void> SupplyStore::load(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans)
{
    if (m_ready || m_loading)
        co_return;
    m_loading = true;
    QPointer<SupplyStore> self(this);
    QString failure;
    try {
        co_await loadSteps(std::move(tariffs), std::move(plans));
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_loading = false;
    if (!failure.isNull()) {
        setWritable(false);
        setMessage(QStringLiteral("Lieferantendaten nicht lesbar; Originale bleiben erhalten: ") + failure);
    }
    setReady(true);
}

QCoro::Task<void> SupplyStore::loadSteps(QList<LegacyTariff> tariffs, QMap<QString, LegacyCostPlan> plans)
{
    SupplyDisk& disk = *m_disk;

    // Contracts; the first start takes the older tariffs and cost plans over.
    if (std::optional<SupplyConfig> stored = co_await disk.read<SupplyConfig>(contractsFile)) {
        setConfig(stored->validated());
    } else {
        SupplyConfig migrated;
        migrated.migrate(tariffs, plans);
        migrated.contracts.append(SupplyContract::cociter());
        const SupplyConfig checked = migrated.validated();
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
    const SupplyConfig config = m_config;
    const QList<SupplyIndex> indexes = m_indexes;
    QString failure;
    try {
        co_await m_disk->write(config.validated(), contractsFile);
        const QList<SupplyIndex> checked =
            SupplyConfig::validateIndexes(indexes, Dates::key(QDateTime::currentDateTimeUtc()));
        co_await m_disk->write(checked, indexesFile);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    setMessage(failure.isNull() ? QStringLiteral("Verträge und BELIX lokal mit Vorversion gesichert.")
                                : failure);
}
