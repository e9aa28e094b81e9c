#include "ReloadWatcher.h"

#include "platform/FileRead.h"
#include "services/snapshot/PowerSnapshot.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The marker holds one date-time; anything longer is not read.
constexpr qint64 markerLimit = 4096;

} // namespace

ReloadWatcher::ReloadWatcher(const QString& container, QObject* parent)
    : QObject(parent), m_container(QDir::cleanPath(container))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ReloadWatcher::folderChanged);
    const QFileInfo marker(markerPath());
    m_seenExists = marker.exists();
    m_seenModified = marker.lastModified();
    m_seenContent = markerContent();
    watch();
}

QString ReloadWatcher::markerPath() const
{
    return m_container + QLatin1Char('/') + PowerSnapshot::reloadMarkerName;
}

// Empty when it cannot be read; its time still tells a change.
QByteArray ReloadWatcher::markerContent() const
{
    return FileRead::whole(markerPath(), markerLimit).bytes;
}

void ReloadWatcher::watch()
{
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // Until the application made the container, its parent tells when it appears.
    QString folder = m_container;
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath() && !folder.isEmpty())
        folder = QFileInfo(folder).absolutePath();
    if (QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
}

void ReloadWatcher::folderChanged()
{
    if (!m_watcher.directories().contains(m_container))
        watch();
    const QFileInfo marker(markerPath());
    const QByteArray content = markerContent();
    const bool exists = marker.exists();
    const QDateTime modified = marker.lastModified();
    if (exists == m_seenExists && modified == m_seenModified && content == m_seenContent)
        return;
    m_seenExists = exists;
    m_seenModified = modified;
    m_seenContent = content;
    if (exists)
        emit reloadRequested();
}
