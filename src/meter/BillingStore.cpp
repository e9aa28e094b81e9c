/*
 * Keeps the official readings that start billing periods and saves changes to them. A change is
 * worked out as a new list, written through m_disk, and taken over with startsChanged only after
 * the write succeeds. If it throws, the list in memory stays as it was.
 */
#include "BillingStore.h"

#include "BillingMath.h"
#include "core/Dates.h"
#include "core/MeterError.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <algorithm>

BillingStore::BillingStore(QObject* parent)
    : BillingStore(MeterRepository(defaultFilePath()), defaultSeedPath(), parent)
{
}

BillingStore::BillingStore(MeterRepository repository, const QString& seedPath, QObject* parent)
    : QObject(parent), m_repository(std::move(repository))
{
    try {
        m_starts =
            m_repository.loadOrSeed(seedPath, QStringLiteral("Startdaten der Abrechnungszeiträume fehlen."));
    } catch (const std::exception& error) {
        // The error is kept as well as shown by an empty list, because both changing methods
        // refuse to run while it is set. Otherwise the next save could replace an unreadable file
        // with almost nothing.
        m_starts.clear();
        m_loadError =
            QStringLiteral("Abrechnungszeiträume konnten nicht geladen werden. ") + errorText(error);
    }
}

QString BillingStore::defaultFilePath()
{
    return Paths::dataDirectory() + QStringLiteral("/billing-periods.json");
}

QString BillingStore::defaultSeedPath()
{
    return QStringLiteral(":/Startdaten/billing-seed.json");
}

// Looks only at the end of the list, so an older confirmed start cannot be removed once another
// follows it.
bool BillingStore::canRemoveLatest() const
{
    return !m_starts.isEmpty() && m_starts.constLast().note == BillingMath::confirmedNote();
}

QCoro::Task<void> BillingStore::confirmToday(QList<MeterReading> readings, QString expectedDay,
                                             double expectedValue)
{
    // A second call can arrive while the first waits for the disk, so this is checked before the
    // scope is created.
    if (m_saving)
        throw MeterError::invalid(QStringLiteral("Speichern läuft bereits. Bitte kurz warten."));
    SavingScope<BillingStore> scope(this);
    if (m_loadError)
        throw MeterError::invalid(*m_loadError);

    // The sheet may have stayed open past midnight, or the reading was edited meanwhile.
    const auto expected = std::find_if(readings.cbegin(), readings.cend(),
                                       [&](const MeterReading& r) { return r.day == expectedDay; });
    if (Dates::key(QDateTime::currentDateTimeUtc()) != expectedDay || expected == readings.cend() ||
        expected->value != expectedValue)
        throw MeterError::invalid(QStringLiteral(
            "Datum oder Zählerstand wurde inzwischen geändert. Bitte Dialog schließen und erneut prüfen."));

    const QList<MeterReading> changed =
        BillingMath::startToday(readings, m_starts, QDateTime::currentDateTimeUtc());
    // The store may be destroyed during the write. The closure therefore owns copies, and members
    // are touched afterwards only if the pointer is still set.
    QPointer<BillingStore> self(this);
    // Named before the co_await: g++ 12 destroys the captures of a closure
    // that is a temporary inside a co_await expression twice.
    auto write = [repository = m_repository, changed] { repository.save(changed); };
    co_await m_disk.run(std::move(write));
    if (self)
        setStarts(changed);
}

QCoro::Task<void> BillingStore::removeLatest()
{
    if (m_saving)
        throw MeterError::invalid(QStringLiteral("Speichern läuft bereits. Bitte kurz warten."));
    SavingScope<BillingStore> scope(this);
    if (m_loadError || !canRemoveLatest())
        throw MeterError::invalid(
            QStringLiteral("Nur die letzte manuell bestätigte Ablesung kann zurückgenommen werden."));

    // canRemoveLatest has ruled out an empty list, so the count cannot become negative.
    const QList<MeterReading> remaining = m_starts.first(m_starts.size() - 1);
    QPointer<BillingStore> self(this);
    auto write = [repository = m_repository, remaining] { repository.save(remaining); };
    co_await m_disk.run(std::move(write));
    if (self)
        setStarts(remaining);
}

// An equal list emits nothing, which spares listeners a needless update.
void BillingStore::setStarts(const QList<MeterReading>& starts)
{
    if (m_starts == starts)
        return;
    m_starts = starts;
    emit startsChanged();
}

void BillingStore::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}
