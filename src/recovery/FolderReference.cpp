/*
 * Identifies a folder by inode and file-system UUID, so that a stored path can later be checked
 * against what is there now. of takes the snapshot, encoded and decode carry it through JSON, and
 * resolve takes a new snapshot of the same path and compares the two.
 */
#include "FolderReference.h"

#include "core/MeterError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Follows symbolic links, so a link to a folder counts as a folder. Every failure, missing
// permission included, gives nothing.
std::optional<struct stat> statOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// The UUID under /dev/disk/by-uuid whose device is the one holding the folder.
QString fileSystemUuid(dev_t device)
{
    // The entries are links to block devices, which Qt lists only with QDir::System.
    QDirIterator links(QStringLiteral("/dev/disk/by-uuid"),
                       QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (links.hasNext()) {
        const QString link = links.next();
        const std::optional<struct stat> node = statOf(link);
        // st_rdev is the device the node stands for; st_dev would be the file system on which the
        // node itself lies.
        if (node && S_ISBLK(node->st_mode) && node->st_rdev == device)
            return links.fileName();
    }
    return {};
}

} // namespace

std::optional<FolderReference> FolderReference::of(const QString& folder)
{
    const QString path = QFileInfo(folder).absoluteFilePath();
    const std::optional<struct stat> info = statOf(path);
    if (!info || !S_ISDIR(info->st_mode))
        return std::nullopt;
    return FolderReference{path, static_cast<quint64>(info->st_ino), fileSystemUuid(info->st_dev)};
}

QByteArray FolderReference::encoded() const
{
    // The inode is written as text because a JSON number read as a double is exact only up to
    // 2^53.
    return QJsonDocument(QJsonObject{{QStringLiteral("path"), path},
                                     {QStringLiteral("inode"), QString::number(inode)},
                                     {QStringLiteral("fileSystem"), fileSystem}})
        .toJson(QJsonDocument::Compact);
}

std::optional<FolderReference> FolderReference::decode(const QByteArray& bytes)
{
    // Malformed bytes give a null document and so an empty object, which then fails the type
    // checks below.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue inode = object.value(QStringLiteral("inode"));
    const QJsonValue fileSystem = object.value(QStringLiteral("fileSystem"));
    if (!path.isString() || !inode.isString() || !fileSystem.isString() || path.toString().isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 number = inode.toString().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return FolderReference{path.toString(), number, fileSystem.toString()};
}

QString FolderReference::resolve() const
{
    const std::optional<FolderReference> now = of(path);
    if (!now)
        throw MeterError::invalid(QStringLiteral("Sicherungsziel „%1“ nicht gefunden.").arg(path));
    // Inodes are unique only within one file system, so the UUID is compared too. If none was
    // stored, the inode alone decides; if one was stored and none is found now, the folder counts
    // as changed.
    if (now->inode != inode || (!fileSystem.isEmpty() && now->fileSystem != fileSystem))
        throw MeterError::invalid(
            QStringLiteral("Sicherungsziel erneut auswählen; Zugriffsfreigabe veraltet."));
    return path;
}
