#pragma once

#include "platform/AppError.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

namespace TestSupport {

// Runs the event loop until the task has ended and hands back its value or
// rethrows its exception. (QCoro::waitFor never returns when the task throws.)
template <typename T> T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The message of the error the task ends with, or an empty text when it succeeds.
template <typename T> QString failure(QCoro::Task<T> task)
{
    try {
        wait(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Work handed to another thread may end before the call that started it
// returns, so a test cannot count on it still running afterwards. This runs
// `look` once, from the sender's own signal, the first time `running` holds:
// while the work is under way.
template <typename Sender, typename Signal>
void whenRunning(Sender* sender, Signal signal, std::function<bool()> running, std::function<void()> look)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(sender, signal, sender, [connection, running, look] {
        if (!running())
            return;
        QObject::disconnect(*connection);
        look();
    });
}

// Runs the event loop until the reply has finished.
inline QNetworkReply* awaitReply(QNetworkReply* reply)
{
    auto finished = [](QNetworkReply* r) -> QCoro::Task<QNetworkReply*> { co_return co_await r; };
    return wait(finished(reply));
}

} // namespace TestSupport
