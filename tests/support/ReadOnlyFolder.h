#pragma once

#include <QString>

namespace TestSupport {

// A folder that takes no new entry and no write while this object lives, for
// root too: root ignores the mode bits, not a read-only mount. As root the
// folder is bound read-only onto itself inside the mount namespace this test
// process made for itself at start, so nothing outside the process sees it.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(QString path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Why the folder still takes writes; empty once it refuses them.
    const QString& failure() const { return m_failure; }
    bool active() const { return m_failure.isEmpty(); }

private:
    QString m_path;
    QString m_failure;
    bool m_mounted = false;
};

} // namespace TestSupport
