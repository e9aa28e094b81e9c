/*
 * Manages the exchange folder and the small files in it. Writing goes through AtomicFile, so a
 * reader in the other process does not meet a half-written file. Write errors reach the caller,
 * while a failed phase read does not.
 */
#include "UpdateHandover.h"

#include "core/Json.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

namespace UpdateHandover {

QString updateFolder()
{
    return Paths::groupContainer() + QStringLiteral("/Updates");
}

QString ensureUpdateFolder()
{
    const QString folder = updateFolder();
    if (QFileInfo(folder).isDir())
        return folder;
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Der Update-Ordner %1 konnte nicht angelegt werden.").arg(folder));
    // mkpath() creates the folder with the default mode, so the access is narrowed in a second
    // step.
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw FileError(
            QStringLiteral("Die Rechte des Update-Ordners %1 konnten nicht gesetzt werden.").arg(folder));
    return folder;
}

void writeJson(const QString& path, const QJsonObject& object)
{
    AtomicFile::write(path, Json::compactEscapingSlashes(object));
}

void writePhase(const QString& path, const QString& phase)
{
    // Breaks are removed, not replaced by spaces: "a\nb" is stored as "ab".
    QString text = phase;
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    AtomicFile::write(path, text.toUtf8());
}

QString readPhase(const QString& path)
{
    // A phase is one short line; a larger file is not ours and is not shown.
    try {
        return QString::fromUtf8(AtomicFile::read(path, 4096));
    } catch (const FileError&) {
        // An unreadable file and an empty phase look the same to the caller.
        return {};
    }
}

} // namespace UpdateHandover
