/*
 * Bind-mounts one small shell script over each node program found on the PATH and unmounts them on
 * destruction. The constructor stops at the first failure and leaves its reason in m_failure;
 * mounts made before that stay listed in m_mounted, so the destructor undoes a partial run too.
 */
#include "HiddenNode.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace TestSupport {

HiddenNode::HiddenNode()
{
    if (!privateMounts()) {
        m_failure = QStringLiteral("this test process has no mount namespace of its own");
        return;
    }
    const QString standIn = sandboxRoot() + QStringLiteral("/debian-node");
    QFile script(standIn);
    if (!script.open(QIODevice::WriteOnly) ||
        script.write("#!/bin/sh\n"
                     "[ \"$1\" = --version ] && { echo v18.19.0; exit 0; }\n"
                     "echo \"node: the machine's Node.js is hidden from this test\" >&2\n"
                     "exit 1\n") < 0) {
        m_failure = QStringLiteral("cannot write ") + standIn;
        return;
    }
    // Closed before the mounts because Linux refuses to execute a file still open for writing
    // (ETXTBSY).
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const QString& folder : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
        // A link is bound at its target; the same program may be on the PATH twice.
        const QString node = QFileInfo(QDir(folder).filePath(QStringLiteral("node"))).canonicalFilePath();
        // The canonical path is empty where a folder holds no node. With /bin a link to /usr/bin
        // and both on the PATH, the second yields /usr/bin/node again and is skipped.
        if (node.isEmpty() || m_mounted.contains(node))
            continue;
        if (::mount(QFile::encodeName(standIn).constData(), QFile::encodeName(node).constData(), nullptr,
                    MS_BIND, nullptr) != 0) {
            m_failure = QStringLiteral("bind mount over %1: %2")
                            .arg(node, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted.append(node);
    }
}

HiddenNode::~HiddenNode()
{
    for (const QString& node : m_mounted) {
        const QByteArray native = QFile::encodeName(node);
        // A plain unmount fails while the program is still in use; the detaching one takes it off
        // the path at once and finishes later.
        if (::umount2(native.constData(), 0) != 0)
            ::umount2(native.constData(), MNT_DETACH);
    }
}

} // namespace TestSupport
