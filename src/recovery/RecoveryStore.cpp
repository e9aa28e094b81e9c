/*
 * Runs external backups and prepares a restore as coroutines that keep their state here and hand
 * the file work to one worker. destination stores a folder reference in the settings; backup
 * resolves it, fetches an envelope, then writes, rereads and checks it in one job. For a restore,
 * inspect has to come first: it fills m_pendingData, the user confirms by flag and typed word, and
 * queue passes those bytes to Recovery. The jobs take copies and never the store itself, which may
 * be destroyed while one runs.
 */
#include "RecoveryStore.h"

#include "FolderReference.h"
#include "Recovery.h"
#include "core/BackupFiles.h"
#include "core/Dates.h"
#include "core/MeterError.h"
#include "feeds/LocalData.h"
#include "planning/BackupRetention.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "platform/FileSync.h"
#include "platform/ObservedSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <limits>

namespace {

// A pipe is read only where the user picked it.
QByteArray readWhole(const QString& path, FileRead::Pipes pipes = FileRead::Pipes::Refuse)
{
    FileRead::Result file =
        FileRead::whole(path, BackupFiles::maximumArchiveBytes, FileRead::Links::Follow, pipes);
    if (!file.read())
        throw FileError(QStringLiteral("„%1“ konnte nicht gelesen werden: %2").arg(path, file.reason()));
    return std::move(file.bytes);
}

// Bundles both results of one inspection job, so that the store sets the bytes and their
// inspection together or not at all.
struct Prepared
{
    QByteArray bytes;
    BackupInspection inspection;
};

} // namespace

RecoveryStore::RecoveryStore(Envelope envelope, QString root, QObject* parent)
    : QObject(parent), m_envelope(std::move(envelope)), m_root(std::move(root))
{
    // The lambda captures nothing. Its body is a coroutine that can still be suspended when the
    // store and this lambda are destroyed, and captures would be gone by then.
    if (!m_envelope)
        m_envelope = []() -> QCoro::Task<QByteArray> {
            const QString folder = co_await LocalData::shared().backup();
            co_return co_await LocalData::shared().backupExport(folder);
        };
    if (m_root.isEmpty())
        m_root = LocalData::directory();
    m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    ObservedSettings::shared().watch(
        this, {destinationNameKey, lastSuccessKey, automaticKey, intervalKey, rotateKey},
        [this] { emit changed(); });
}

void RecoveryStore::setBusy(bool busy)
{
    // Because changed is emitted here, a caller can set other members first and have them
    // announced along with the busy state, as backup does with its message.
    m_busy = busy;
    emit changed();
}

void RecoveryStore::setMessage(const QString& message)
{
    m_message = message;
    emit changed();
}

void RecoveryStore::setConfirmed(bool confirmed)
{
    m_confirmed = confirmed;
    emit changed();
}

void RecoveryStore::setConfirmation(const QString& text)
{
    m_confirmation = text;
    emit changed();
}

bool RecoveryStore::confirmationComplete() const
{
    // The word must match exactly, case included, and a prepared backup must be there as well.
    return m_confirmed && m_confirmation == confirmationWord && m_pendingData.has_value();
}

QString RecoveryStore::folderName() const
{
    const QString name = ObservedSettings::shared().value(destinationNameKey).toString();
    return name.isEmpty() ? QStringLiteral("Kein externes Ziel gewählt") : name;
}

bool RecoveryStore::automatic()
{
    return ObservedSettings::shared().flag(automaticKey, false);
}

std::optional<QDateTime> RecoveryStore::lastSuccess()
{
    const double seconds = ObservedSettings::shared().number(lastSuccessKey, 0);
    // The default 0 stands for no backup yet. The stored seconds can carry a fraction: 1000.5
    // becomes 1000500 ms.
    if (seconds <= 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000), Qt::UTC);
}

qint64 RecoveryStore::intervalSeconds(const QVariant& storedHours)
{
    bool ok = false;
    qint64 hours = storedHours.isValid() ? storedHours.toLongLong(&ok) : 24;
    // A value that is stored but not a number also falls back to 24; a failed conversion leaves 0,
    // which would otherwise turn into 1 hour.
    if (storedHours.isValid() && !ok)
        hours = 24;
    hours = std::max<qint64>(hours, 1);
    // Limits the hours before multiplying: 2562047788015215 is the highest count whose seconds
    // still fit. Usual values pass unchanged, 24 giving 86400, while 0 gives 3600 after the raise
    // to 1.
    constexpr qint64 most = std::numeric_limits<qint64>::max() / 3600;
    return std::min(hours, most) * 3600;
}

QString RecoveryStore::fileName(const QDateTime& now)
{
    // Colons are not allowed in Windows file names, so 12:30:05 becomes 12-30-05. The random part
    // keeps two backups of the same second apart. rotate finds the files by the prefix and ending
    // set here.
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
    return QStringLiteral("Enlumo-") + QString(stamp).replace(QLatin1Char(':'), QLatin1Char('-')) +
           QLatin1Char('-') + random + QStringLiteral(".json");
}

int RecoveryStore::rotate(const QString& folder, const QString& keep, const QDateTime& now)
{
    const QDir dir(folder);
    // A missing folder would otherwise list as empty and look like nothing to rotate.
    if (!dir.exists())
        throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht gelesen werden.").arg(folder));
    QMap<QString, QDateTime> dated;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.startsWith(QLatin1String("Enlumo-")) || entry.suffix() != QLatin1String("json"))
            continue;
        // The size is tested before anything is read, because each remaining file is loaded whole
        // for its inspection.
        if (entry.isSymLink() || !entry.isFile() || entry.size() > BackupFiles::maximumArchiveBytes)
            continue;
        try {
            const BackupInspection inspection = BackupInspection::inspect(readWhole(entry.filePath()));
            // Age comes from the creation time inside the backup, not from the file name or the
            // file's own date. If it cannot be parsed, the file stays out of dated and so out of
            // the rotation.
            if (const auto created = Dates::parseWholeSecondDateTime(inspection.created))
                dated.insert(name, *created);
        } catch (const std::exception&) {
            // Not a backup of ours: it keeps its place and takes no slot.
        }
    }

    int moved = 0;
    for (const QString& name : BackupRetention::excess(dated, now)) {
        // keep was offered to the retention rule along with the others and may be named by it; it
        // still stays.
        if (name == keep)
            continue;
        const QString archive = dir.filePath(archiveFolder);
        if (!FileSync::makeFolders(archive))
            throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden.").arg(archive));
        const QString target = QDir(archive).filePath(name);
        // Skipping a taken name leaves the file where it is and uncounted, rather than overwriting
        // the archived one.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
            continue;
        // On disk before the backup reports it: a power cut cannot move it back.
        if (!FileSync::rename(dir.filePath(name), target))
            throw FileError(QStringLiteral("„%1“ konnte nicht ins Archiv verschoben werden.").arg(name));
        ++moved;
    }
    return moved;
}

void RecoveryStore::destination(const QString& folder)
{
    const std::optional<FolderReference> reference = FolderReference::of(folder);
    if (!reference) {
        setMessage(QStringLiteral("Der Ordner „%1“ ist nicht erreichbar.").arg(folder));
        return;
    }
    const QString name = QFileInfo(reference->path).fileName();
    ObservedSettings::shared().setValue(destinationKey, reference->encoded());
    ObservedSettings::shared().setValue(destinationNameKey, name);
    // A newly chosen folder is never held back by an earlier failure.
    m_automaticFailedAt.reset();
    setMessage(QStringLiteral("Sicherungsziel gespeichert: ") + name);
}

QCoro::Task<void> RecoveryStore::backup(bool force)
{
    if (m_busy)
        co_return;
    const std::optional<FolderReference> reference =
        FolderReference::decode(ObservedSettings::shared().value(destinationKey).toByteArray());
    if (!reference)
        co_return;
    const qint64 interval = intervalSeconds(ObservedSettings::shared().value(intervalKey));
    // One time for the due check, the file name, the rotation and a failure mark, however long the
    // backup takes.
    const QDateTime now = m_clock();
    if (!force) {
        const double last = ObservedSettings::shared().number(lastSuccessKey, 0);
        // With no success stored, last is 0 and a backup is due. At 24 hours the interval is
        // 86400, so a success 80000 s ago returns here and one 90000 s ago goes on.
        const double elapsed = static_cast<double>(now.toSecsSinceEpoch()) - last;
        if (elapsed < static_cast<double>(interval))
            co_return;
        if (m_automaticFailedAt && m_automaticFailedAt->secsTo(now) < interval)
            co_return;
    }
    // Set before the first await, so a call arriving meanwhile stops at the m_busy test.
    setBusy(true);
    QPointer<RecoveryStore> self(this);
    const bool rotateFlag = ObservedSettings::shared().flag(rotateKey, false);

    std::optional<QString> failure;
    QString text;
    try {
        // The destination first: with the drive away no local snapshot is
        // made, so the local restore points are not used up by retries.
        auto resolve = [reference] { return reference->resolve(); };
        // Run for its throw; the path is dropped because the job resolves again, after the
        // snapshot has taken its time.
        co_await m_worker.run(std::move(resolve));
        const QByteArray bytes = co_await m_envelope();
        if (!self)
            co_return;
        const QString name = fileName(now);
        auto job = [reference, bytes, rotateFlag, name, now] {
            const QString folder = reference->resolve();
            const QString path = QDir(folder).filePath(name);
            AtomicFile::write(path, bytes);
            const QByteArray readBack = readWhole(path);
            if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) !=
                QCryptographicHash::hash(readBack, QCryptographicHash::Sha256))
                throw MeterError::invalid(QStringLiteral("Rückleseprüfung fehlgeschlagen."));
            Recovery::validatedFiles(readBack);
            // Rotation comes last: older backups are moved only after the new one has been reread,
            // matched by hash and accepted by the restore's own checks.
            const int moved = rotateFlag ? rotate(folder, name, now) : 0;
            return name + QStringLiteral(" · SHA-256 und Wiederherstellbarkeit geprüft · ") +
                   QString::number(moved) + QStringLiteral(" ältere Sicherungen ins Archiv verschoben");
        };
        text = co_await m_worker.run(std::move(job));
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        // Only an automatic failure starts the wait; a manual one leaves the schedule as it was.
        if (!force)
            m_automaticFailedAt = now;
        m_message = QStringLiteral("Sicherung fehlgeschlagen: ") + *failure;
    } else {
        m_automaticFailedAt.reset();
        // The clock is read again, so the next interval runs from the end of this backup, not from
        // its start.
        ObservedSettings::shared().setValue(lastSuccessKey,
                                            static_cast<double>(m_clock().toMSecsSinceEpoch()) / 1000.0);
        m_message = QStringLiteral("Extern gesichert: ") + text;
    }
    setBusy(false);
}

QCoro::Task<void> RecoveryStore::inspect(QString file)
{
    // Everything from an earlier file goes before the first await, so a failed inspection leaves
    // nothing to queue and an old confirmation cannot apply to a new file.
    m_busy = true;
    m_pendingData.reset();
    m_inspection.reset();
    m_confirmed = false;
    m_confirmation.clear();
    emit changed();
    QPointer<RecoveryStore> self(this);
    std::optional<Prepared> prepared;
    QString message;
    try {
        auto job = [file] {
            const QFileInfo info(file);
            if (!info.exists())
                throw FileError(QStringLiteral("Die Datei „%1“ wurde nicht gefunden.").arg(file));
            // An early stop for ordinary files; a pipe shows no real size here and is held by the
            // cap in readWhole.
            if (info.size() > BackupFiles::maximumArchiveBytes)
                throw MeterError::invalid(QStringLiteral("JSON-Datei über 512 MiB"));
            QByteArray bytes = readWhole(file, FileRead::Pipes::Wait);
            BackupInspection inspection = BackupInspection::inspect(bytes);
            Recovery::validatedFiles(bytes);
            return Prepared{std::move(bytes), std::move(inspection)};
        };
        prepared = co_await m_worker.run(std::move(job));
        message = QStringLiteral("Sicherung lesbar und zur Wiederherstellung vorbereitet.");
    } catch (const std::exception& error) {
        message = errorText(error);
    }
    if (!self)
        co_return;
    if (prepared) {
        m_pendingData = std::move(prepared->bytes);
        m_inspection = std::move(prepared->inspection);
    }
    m_message = message;
    setBusy(false);
}

QCoro::Task<void> RecoveryStore::queue()
{
    if (!confirmationComplete())
        co_return;
    setBusy(true);
    QPointer<RecoveryStore> self(this);
    const QByteArray bytes = *m_pendingData;
    const QString root = m_root;
    std::optional<QString> failure;
    try {
        auto job = [bytes, root] { Recovery::queue(bytes, root); };
        co_await m_worker.run(std::move(job));
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        m_message = *failure;
    } else {
        m_message = QStringLiteral(
            "Wiederherstellung vorgemerkt. Enlumo beenden und neu öffnen. Bis dahin wird weiter "
            "mit den aktuellen Daten gearbeitet.");
        // With the bytes gone confirmationComplete is false, so the same backup is not queued
        // twice. After a failure bytes and confirmation stay, and queue can be tried again.
        m_pendingData.reset();
        m_confirmed = false;
    }
    setBusy(false);
}
