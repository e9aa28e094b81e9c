#pragma once

#include "platform/AppError.h"

#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets. A target lets through nothing but the
// application's own errors: any other exception reaches libFuzzer as a crash,
// with the input that caused it.
namespace Fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Runs one step on outside input; an AppError is the input being refused.
template <typename Step> void refusalAllowed(Step&& step)
{
    try {
        step();
    } catch (const AppError&) {
    }
}

// A decoder broke a promise it makes to its callers.
inline void require(bool condition, const char* promise)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// Our own JSON form of a decoded value must read back: a refusal there is a
// broken promise, not a refused input.
template <typename Step> auto readsBack(Step&& step, const char* promise) -> decltype(step())
{
    try {
        return step();
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        require(false, promise);
        std::abort();
    }
}

// Round trips through our own files keep instants to the millisecond.
inline bool sameInstant(const QDateTime& a, const QDateTime& b)
{
    return a.isValid() && b.isValid() && a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

} // namespace Fuzz
