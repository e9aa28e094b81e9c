#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

// Restoring a one-file backup: judged and queued while the application runs,
// swapped in as the data folder at the next start before anything opens it.
namespace Recovery {

inline const QString pendingName = QStringLiteral("Enlumo-restore-pending.json");
inline const QString journalName = QStringLiteral("Enlumo-restore-journal.json");
inline const QString stagingName = QStringLiteral("Enlumo-restore-staged");
inline const QString previousName = QStringLiteral("Enlumo-before-restore");
inline const QString restoredMessage = QStringLiteral(
    "Sicherung wiederhergestellt. Vorheriger Datenordner bleibt unter Enlumo-before-restore erhalten.");

// Every supported file of the backup with its decoded bytes, after the
// inspection and each owner's own decoding and checks. Throws the first
// failure unchanged, or MeterError with the restore's own sentences.
QMap<QString, QByteArray> validatedFiles(const QByteArray& bytes);

// Validates the backup, then writes its bytes unchanged as the pending
// restore beside the data folder, replacing an earlier one. Throws the
// validation's error (nothing written) or FileError.
void queue(const QByteArray& bytes, const QString& root);

// At the start, before anything reads root: rolls an interrupted swap back,
// then applies a pending restore. No value when none was pending.
std::optional<QString> applyAtLaunch(const QString& root);

QString pending(const QString& root);

} // namespace Recovery
