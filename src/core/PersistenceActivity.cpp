/*
 * Keeps one shared count and announces it after storing, so a slot that reads the count sees the
 * new value.
 */
#include "PersistenceActivity.h"

PersistenceActivity& PersistenceActivity::shared()
{
    static PersistenceActivity* instance = new PersistenceActivity; // lives until the process ends
    return *instance;
}

void PersistenceActivity::setCount(qint64 value)
{
    PersistenceActivity& activity = shared();
    if (activity.m_pending == value)
        return;
    activity.m_pending = value;
    emit activity.countChanged(value);
}
