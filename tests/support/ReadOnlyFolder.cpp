/*
 * Makes a folder refuse writes for as long as an object lives, by one of two ways chosen by
 * effective user id: mode bits for an ordinary user, a read-only bind mount for root. The
 * constructor leaves a reason in m_failure when it fails, and the destructor undoes whichever way
 * was taken.
 */
#include "ReadOnlyFolder.h"

#include "TestEnvironment.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

namespace {

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(QString path) : m_path(std::move(path))
{
    if (::geteuid() != 0) {
        if (!QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner))
            m_failure = QStringLiteral("cannot change the mode of ") + m_path;
        return;
    }
    if (!privateMounts()) {
        m_failure = QStringLiteral("this test process has no mount namespace of its own");
        return;
    }
    const QByteArray native = QFile::encodeName(m_path);
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_failure = systemError("bind mount");
        return;
    }
    // Set before the remount, so a bind whose remount fails is still unmounted by the destructor.
    m_mounted = true;
    // A first bind ignores MS_RDONLY, so the flag needs this second call.
    if (::mount(nullptr, native.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        m_failure = systemError("read-only remount");
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (m_mounted) {
        const QByteArray native = QFile::encodeName(m_path);
        // A busy mount refuses a plain unmount; detaching takes it out of the tree at once.
        if (::umount2(native.constData(), 0) != 0)
            ::umount2(native.constData(), MNT_DETACH);
    } else if (::geteuid() != 0) {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace TestSupport
