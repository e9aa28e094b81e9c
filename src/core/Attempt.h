#pragma once

#include "platform/AppError.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// A step a store awaits without letting it throw: what it gave, or the text
// of its failure, for the store to publish in its own words.
template <typename T> struct Attempt
{
    std::optional<T> value;
    std::optional<QString> failure;
};

template <typename T> QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> step)
{
    try {
        co_return Attempt<T>{co_await std::move(step), std::nullopt};
    } catch (const std::exception& error) {
        co_return Attempt<T>{std::nullopt, errorText(error)};
    }
}

// Nothing when the step ends normally, else its failure's text.
inline QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> step)
{
    try {
        co_await std::move(step);
    } catch (const std::exception& error) {
        co_return errorText(error);
    }
    co_return std::nullopt;
}
