#pragma once

#include <QString>
#include <QStringList>

namespace TestSupport {

// Every `node` on the PATH replaced, while this object lives, by a stand-in
// for Debian 12's own Node.js: it answers --version with v18.19.0, too old for
// the bridge's packages, and fails whatever else it is asked to run. Bound
// over the programs inside the mount namespace this test process made for
// itself at start (as root only), so nothing outside the process sees it.
class HiddenNode
{
public:
    HiddenNode();
    ~HiddenNode();
    HiddenNode(const HiddenNode&) = delete;
    HiddenNode& operator=(const HiddenNode&) = delete;

    // Why the machine's Node.js is still there; empty once it is hidden.
    const QString& failure() const { return m_failure; }
    bool active() const { return m_failure.isEmpty(); }

private:
    QStringList m_mounted;
    QString m_failure;
};

} // namespace TestSupport
