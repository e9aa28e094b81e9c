#pragma once

#include "planning/PlanningConfig.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <unistd.h>

namespace PlanningFixtures {

// The valid planning file of the fixtures, without the migration marker.
inline QByteArray fileBytes()
{
    return TestSupport::fixture(QStringLiteral("planning/fixtures/planning.json"));
}

// A folder that refuses new entries while this object lives, for root too
// (root ignores the mode bits, not the immutable attribute).
class LockedFolder
{
public:
    explicit LockedFolder(QString path) : m_path(std::move(path))
    {
        if (geteuid() == 0)
            m_locked = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
        else
            m_locked = QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~LockedFolder()
    {
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool locked() const { return m_locked; }

private:
    QString m_path;
    bool m_locked = false;
};

} // namespace PlanningFixtures
