/*
 * Keeps the list of readings in memory in step with the file and announces changes by signals.
 * Each operation refuses to start while another is saving or after a failed load, computes what it
 * needs on the calling thread and hands the disk work to the executor. Only after the awaited
 * write has succeeded does it replace the list and the undo flag. A failed save reaches the caller
 * as an exception, while a failed delete or undo ends up in m_error.
 */
#include "MeterStore.h"

#include "MeterMath.h"
#include "core/MeterError.h"
#include "platform/AppError.h"
#include "platform/Paths.h"

#include <QDateTime>

namespace {

// AppError's what() is its sentence in UTF-8.
} // namespace

MeterStore::MeterStore(QObject* parent)
    : MeterStore(MeterRepository(defaultFilePath()), defaultSeedPath(), parent)
{
}

MeterStore::MeterStore(MeterRepository repository, const QString& seedPath, QObject* parent)
    : QObject(parent), m_repository(std::move(repository))
{
    try {
        m_readings =
            m_repository.loadOrSeed(seedPath, QStringLiteral("Die Startdaten der Zählerstände fehlen."));
        m_canUndo = m_repository.hasBackup();
    } catch (const std::exception& error) {
        // The list stays empty beside m_loadError, and save(), deleteReading() and undo() all test
        // that error before they reach the disk.
        m_readings.clear();
        m_loadError =
            QStringLiteral("Zählerstände konnten nicht geladen werden. Die gespeicherte Datei bleibt "
                           "unverändert. ") +
            errorText(error);
    }
}

QString MeterStore::defaultFilePath()
{
    return Paths::dataDirectory() + QStringLiteral("/meter-readings.json");
}

QString MeterStore::defaultSeedPath()
{
    // The ":/" prefix is a Qt resource path, so the start data does not come from the data folder.
    return QStringLiteral(":/Startdaten/meter-seed.json");
}

QList<MeterInterval> MeterStore::intervals() const
{
    return MeterMath::intervals(m_readings);
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments while
// it is suspended.
QCoro::Task<void> MeterStore::save(MeterReading reading, std::optional<QString> replacing)
{
    // This test has to precede the scope object, which works on the same saving flag.
    if (m_saving)
        throw MeterError::invalid(QStringLiteral("Speichern läuft bereits. Bitte kurz warten."));
    SavingScope<MeterStore> scope(this);
    if (m_loadError)
        throw MeterError::invalid(*m_loadError);

    // An invalid reading throws here, before anything is queued for the disk.
    const QList<MeterReading> changed =
        MeterMath::upsert(reading, replacing, m_readings, QDateTime::currentDateTimeUtc());
    // The store may be destroyed while the write is pending. The QPointer is then null, and no
    // member may be touched after the await.
    QPointer<MeterStore> self(this);
    // Named before the co_await: g++ 12 destroys the captures of a closure
    // that is a temporary inside a co_await expression twice.
    auto write = [repository = m_repository, changed] { repository.save(changed); };
    co_await m_disk.run(std::move(write));
    if (!self)
        co_return;
    setReadings(changed);
    setCanUndo(true);
}

QCoro::Task<void> MeterStore::deleteReading(QString day)
{
    if (m_saving)
        co_return;
    SavingScope<MeterStore> scope(this);
    if (m_loadError)
        co_return;

    QList<MeterReading> remaining = m_readings;
    remaining.removeIf([&](const MeterReading& reading) { return reading.day == day; });
    QPointer<MeterStore> self(this);
    // The closure owns copies of the repository and the list, so the disk work does not depend on
    // the store being alive.
    auto write = [repository = m_repository, remaining] { repository.save(remaining); };
    try {
        co_await m_disk.run(std::move(write));
    } catch (const std::exception& failure) {
        // The readings and the undo flag keep their values on failure; only the error changes.
        if (self)
            setError(errorText(failure));
        co_return;
    }
    if (!self)
        co_return;
    setReadings(remaining);
    setCanUndo(true);
}

QCoro::Task<void> MeterStore::undo()
{
    if (m_saving)
        co_return;
    SavingScope<MeterStore> scope(this);
    if (m_loadError)
        co_return;

    QPointer<MeterStore> self(this);
    QList<MeterReading> restored;
    auto restore = [repository = m_repository] { return repository.undo(); };
    try {
        restored = co_await m_disk.run(std::move(restore));
    } catch (const std::exception& failure) {
        if (self)
            setError(errorText(failure));
        co_return;
    }
    if (!self)
        co_return;
    setReadings(restored);
    // The backup now holds the content just replaced, but the flag stays false until the next
    // successful save or delete.
    setCanUndo(false);
}

void MeterStore::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void MeterStore::setReadings(const QList<MeterReading>& readings)
{
    // Compares whole lists, so an operation that leads to equal content emits no signal.
    if (m_readings == readings)
        return;
    m_readings = readings;
    emit readingsChanged();
}

void MeterStore::setCanUndo(bool canUndo)
{
    if (m_canUndo == canUndo)
        return;
    m_canUndo = canUndo;
    emit canUndoChanged();
}

void MeterStore::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}
