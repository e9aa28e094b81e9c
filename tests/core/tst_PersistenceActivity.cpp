/*
 * Checks a shared counter: nested scopes raise and lower it, also when an exception ends one, and
 * its signal fires for real changes only. Both tests leave the count at zero, because it outlives
 * each of them.
 */
#include "core/PersistenceActivity.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

class PersistenceActivityTest : public QObject
{
    Q_OBJECT

private slots:
    void scopesRaiseAndLowerOnEveryPath()
    {
        QCOMPARE(PersistenceActivity::count(), 0);
        {
            PersistenceActivity::Scope first;
            {
                PersistenceActivity::Scope second;
                QCOMPARE(PersistenceActivity::count(), 2);
            }
            QCOMPARE(PersistenceActivity::count(), 1);
        }
        try {
            PersistenceActivity::Scope failing;
            // Unwinding destroys the scope before the handler runs, so the count is back at zero
            // below.
            throw std::runtime_error("write failed");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void equalValueNotifiesNobody()
    {
        QSignalSpy spy(&PersistenceActivity::shared(), &PersistenceActivity::countChanged);
        PersistenceActivity::setCount(0);
        QCOMPARE(spy.count(), 0);
        PersistenceActivity::setCount(3);
        PersistenceActivity::setCount(3);
        // Going from 0 to 3 notifies once, the repeated 3 not at all.
        QCOMPARE(spy.count(), 1);
        PersistenceActivity::setCount(0);
        QCOMPARE(spy.count(), 2);
    }
};

ENLUMO_TEST(PersistenceActivityTest)
#include "tst_PersistenceActivity.moc"
