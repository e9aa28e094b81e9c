#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <exception>
#include <optional>

// Turns the several ends of a helper launch (the start's answer, the guard
// timer, a cancellation) into exactly one resumption of the waiting task. Any
// thread may finish it; only the first outcome counts, and the task resumes
// on the thread of the context it waits with.
class UpdateCompletionGate
{
public:
    // Delivers an outcome: nullptr for success, else the error.
    void finish(std::exception_ptr outcome);

    class Awaiter
    {
    public:
        Awaiter(UpdateCompletionGate& gate, QObject* context) : m_gate(gate), m_context(context) {}
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> waiting);
        void await_resume() const;

    private:
        UpdateCompletionGate& m_gate;
        QObject* m_context;
    };
    // Awaits the first outcome and rethrows an error; `context` lives on the
    // waiting thread for as long as the wait.
    Awaiter wait(QObject* context) { return Awaiter(*this, context); }

private:
    QMutex m_lock;
    std::optional<std::exception_ptr> m_outcome;
    std::coroutine_handle<> m_waiting;
    QPointer<QObject> m_context;
};
