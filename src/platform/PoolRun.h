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

// Runs a job on a thread of the pool and hands its value back to the
// awaiting coroutine. An exception thrown by the job reaches the awaiting
// side with its own type and message (QtConcurrent alone would wrap it in
// QUnhandledException).
template <typename F> auto runInPool(QThreadPool* pool, F job) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    struct Outcome
    {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    auto future = QtConcurrent::run(pool, [job = std::move(job)]() mutable {
        auto outcome = std::make_shared<Outcome>();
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
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

// Hands the last reference to large data to a thread of the pool: freeing a
// year of samples takes longer than the GUI thread may be held up.
template <typename T> void releaseInPool(T value, QThreadPool* pool = QThreadPool::globalInstance())
{
    pool->start([held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}
