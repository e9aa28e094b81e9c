#pragma once

#include <QObject>

// The process-wide count of user-file writes in flight. While it is above 0
// the main window shows a notice and quitting and update installs are refused.
// Used on the GUI thread only.
class PersistenceActivity : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 count READ count WRITE setCount NOTIFY countChanged)

public:
    static PersistenceActivity& shared();

    static qint64 count() { return shared().m_pending; }
    // Neither clamps nor checks; an equal value notifies nobody.
    static void setCount(qint64 value);

    // Raises the count for its lifetime, so every path out of a write lowers it once.
    class Scope
    {
    public:
        Scope() { setCount(count() + 1); }
        ~Scope() { setCount(count() - 1); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

signals:
    void countChanged(qint64 count);

private:
    PersistenceActivity() = default;
    qint64 m_pending = 0;
};
