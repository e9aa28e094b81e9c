/*
 * Loads, seeds, saves and undoes one meter file, with a backup file beside it. Bytes read from
 * either file pass the version check and the list validation before they are used as readings. A
 * save first proves the present file decodable, then copies its bytes to the backup, and only then
 * writes the new content. Undo is a save of the backup's readings, so it follows the same order.
 */
#include "MeterRepository.h"

#include "MeterFile.h"
#include "MeterMath.h"
#include "core/MeterError.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace {

QList<MeterReading> decode(const QByteArray& bytes)
{
    const MeterFile file = MeterFile::decode(bytes);
    if (file.version != 1)
        throw MeterError::invalid(
            QStringLiteral("Unbekannte Version der Zählerdatei. Die Datei bleibt unverändert."));
    return MeterMath::validate(file.readings);
}

std::optional<QByteArray> readIfPresent(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return AtomicFile::read(path);
}

} // namespace

QString MeterRepository::backupURL() const
{
    return AtomicFile::backupPath(m_url);
}

bool MeterRepository::hasBackup() const
{
    return QFileInfo::exists(backupURL());
}

QList<MeterReading> MeterRepository::load(const QList<MeterReading>& seed) const
{
    if (const auto bytes = readIfPresent(m_url))
        return decode(*bytes);
    const QList<MeterReading> validated = MeterMath::validate(seed);
    save(validated);
    return validated;
}

QList<MeterReading> MeterRepository::loadOrSeed(const QString& seedPath,
                                                const QString& missingSeedMessage) const
{
    // An existing file is handled before the start data is looked at, so a missing seed matters
    // only while there is no meter file.
    if (QFileInfo::exists(m_url))
        return load({});
    if (!QFile::exists(seedPath))
        throw MeterError::invalid(missingSeedMessage);
    return load(MeterFile::decodeReadings(AtomicFile::read(seedPath)));
}

void MeterRepository::save(const QList<MeterReading>& readings) const
{
    // Validation and encoding come before any disk access, so an invalid list throws with both
    // files untouched.
    const QByteArray bytes = MeterFile{1, MeterMath::validate(readings)}.encoded();

    const std::optional<QByteArray> current = readIfPresent(m_url);
    if (!current) {
        AtomicFile::write(m_url, bytes);
        return;
    }
    // An unreadable or foreign file is never replaced.
    decode(*current);

    const QString backup = backupURL();
    // Kept in memory because the next write replaces the older backup, which has to come back if
    // writing the main file fails.
    const std::optional<QByteArray> previousBackup = readIfPresent(backup);
    AtomicFile::write(backup, *current);
    try {
        AtomicFile::write(m_url, bytes);
    } catch (...) {
        // The file still holds its current bytes; put the undo step back too.
        try {
            if (previousBackup)
                AtomicFile::write(backup, *previousBackup);
            else
                QFile::remove(backup);
        } catch (const AppError&) {
        }
        // The caller gets the error of the main write; an AppError from restoring the backup is
        // dropped above.
        throw;
    }
}

QList<MeterReading> MeterRepository::undo() const
{
    const QString backup = backupURL();
    if (!QFileInfo::exists(backup))
        throw FileError(
            QStringLiteral("Die Datei „%1“ wurde nicht gefunden.").arg(QFileInfo(backup).fileName()));
    const QList<MeterReading> restored = decode(AtomicFile::read(backup));
    // With A in the backup and B in the file, save() moves B to the backup and writes A to the
    // file.
    save(restored);
    return restored;
}
