#include "UpdateCompletionGate.h"

void UpdateCompletionGate::finish(std::exception_ptr outcome)
{
    std::coroutine_handle<> waiting;
    QPointer<QObject> context;
    {
        QMutexLocker locker(&m_lock);
        if (m_outcome)
            return;
        m_outcome = outcome;
        waiting = std::exchange(m_waiting, {});
        context = m_context;
    }
    // Resumed through the waiting thread's event loop, outside the lock, so a
    // finish from a worker thread never runs the task there.
    if (waiting && context)
        QMetaObject::invokeMethod(
            context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

bool UpdateCompletionGate::Awaiter::await_ready() const
{
    QMutexLocker locker(&m_gate.m_lock);
    return m_gate.m_outcome.has_value();
}

bool UpdateCompletionGate::Awaiter::await_suspend(std::coroutine_handle<> waiting)
{
    QMutexLocker locker(&m_gate.m_lock);
    if (m_gate.m_outcome)
        return false; // arrived in between: go on at once
    m_gate.m_waiting = waiting;
    m_gate.m_context = m_context;
    return true;
}

void UpdateCompletionGate::Awaiter::await_resume() const
{
    std::exception_ptr outcome;
    {
        QMutexLocker locker(&m_gate.m_lock);
        outcome = *m_gate.m_outcome;
    }
    if (outcome)
        std::rethrow_exception(outcome);
}
