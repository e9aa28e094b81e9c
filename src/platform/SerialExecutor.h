#pragma once

#include "PoolRun.h"

#include <QThreadPool>
#include <qcoro/qcorotask.h>
#include <type_traits>

// One worker thread that runs jobs one after another, in the order they were
// handed in. It is the home of an actor's state: whatever the jobs touch is
// touched only there. Exceptions thrown by a job reach the awaiting coroutine
// with their own type (QtConcurrent alone would wrap them).
class SerialExecutor
{
public:
    SerialExecutor()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~SerialExecutor() { m_pool.waitForDone(); }

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F> auto run(F job) -> QCoro::Task<std::invoke_result_t<F>>
    {
        return runInPool(&m_pool, std::move(job));
    }

    // Waits until every job handed in so far has ended (shutdown and tests).
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
