#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// Tells when the application asked the widgets to read the snapshot again:
// it replaces the marker file by a rename, so the watch is on the folder (a
// watch on the file would follow the old, replaced one).
class ReloadWatcher : public QObject
{
    Q_OBJECT

public:
    // container: the shared folder holding the marker.
    explicit ReloadWatcher(const QString& container, QObject* parent = nullptr);

    QString markerPath() const;

signals:
    void reloadRequested();

private:
    QByteArray markerContent() const;
    void watch();
    void folderChanged();

    QString m_container;
    QFileSystemWatcher m_watcher;
    // The marker as last seen, to tell its replacement from other changes in
    // the folder (the snapshot's own replacement, for one).
    QByteArray m_seenContent;
    QDateTime m_seenModified;
    bool m_seenExists = false;
};
