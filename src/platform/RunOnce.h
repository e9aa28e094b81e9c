#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

// Work that runs once in its owner's life, such as a store's load. The first
// call runs the steps; a call while they run waits for that same run and
// shares its outcome instead of doing the steps a second time; a call after
// the run ended returns at once. A run that threw rethrows its exception to
// every caller. GUI thread only.
class RunOnce
{
public:
    bool started() const { return m_state->started; }
    bool finished() const { return m_state->finished; }

    // `steps` is called on the first call only and returns a QCoro::Task<>.
    template <typename Steps> QCoro::Task<> run(Steps steps)
    {
        // Held by the coroutine, not reached through `this`: the owner may be
        // gone by the time its steps end.
        const std::shared_ptr<State> state = m_state;
        if (!state->started) {
            state->started = true;
            try {
                co_await steps();
            } catch (...) {
                state->error = std::current_exception();
            }
            state->finished = true;
            for (std::coroutine_handle<> waiting : std::exchange(state->waiting, {}))
                waiting.resume();
        } else if (!state->finished) {
            co_await Waiter{state.get()};
        }
        if (state->error)
            std::rethrow_exception(state->error);
    }

private:
    struct State
    {
        bool started = false;
        bool finished = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiting;
    };

    struct Waiter
    {
        State* state;
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> caller) { state->waiting.push_back(caller); }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
