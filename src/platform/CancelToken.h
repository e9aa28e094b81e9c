#pragma once

#include "AppError.h"

#include <atomic>
#include <memory>

// Work that stopped because its caller asked it to.
class CancelledError : public AppError
{
public:
    CancelledError() : AppError(QStringLiteral("Vorgang abgebrochen.")) {}
};

// A caller's request to stop work it started. Copies share one flag, which
// any thread may set and read; the work looks at it at the points where it
// can stop cleanly, so cancelling never interrupts a step halfway.
class CancelToken
{
public:
    CancelToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}

    void cancel() const { *m_flag = true; }
    bool cancelled() const { return *m_flag; }
    // Throws CancelledError once the token is cancelled.
    void check() const
    {
        if (cancelled())
            throw CancelledError();
    }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};
