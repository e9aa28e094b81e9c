#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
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
        using R = std::invoke_result_t<F>;
        auto future = QtConcurrent::run(&m_pool, [job = std::move(job)]() mutable {
            auto outcome = std::make_shared<Outcome<R>>();
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                } else {
                    outcome->value.emplace(job());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            return outcome;
        });
        std::shared_ptr<Outcome<R>> outcome = co_await future;
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome->value);
    }

    // Waits until every job handed in so far has ended (shutdown and tests).
    void waitForDone() { m_pool.waitForDone(); }

private:
    template <typename R> struct Outcome
    {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };

    QThreadPool m_pool;
};
