#pragma once

#include "widget/WidgetClock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <algorithm>

// A clock that moves only when the test says so, firing the timers that
// fall due on the way, in time order.
class ManualClock final : public WidgetClock
{
public:
    explicit ManualClock(const QDateTime& start) : m_now(start) {}

    QDateTime now() const override { return m_now; }

    void callAt(const QDateTime& at, QObject* context, std::function<void()> action) override
    {
        m_timers.append(Timer{at, context, std::move(action)});
    }

    void advance(qint64 seconds)
    {
        const QDateTime until = m_now.addSecs(seconds);
        for (;;) {
            m_timers.erase(
                std::remove_if(m_timers.begin(), m_timers.end(), [](const Timer& t) { return !t.context; }),
                m_timers.end());
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.at < b.at; });
            if (next == m_timers.end() || next->at > until)
                break;
            const Timer due = *next;
            m_timers.erase(next);
            m_now = std::max(m_now, due.at);
            if (due.context)
                due.action();
        }
        m_now = until;
    }

    // Timers whose context still lives.
    qsizetype pending() const
    {
        return std::count_if(m_timers.begin(), m_timers.end(),
                             [](const Timer& t) { return !t.context.isNull(); });
    }

private:
    struct Timer
    {
        QDateTime at;
        QPointer<QObject> context;
        std::function<void()> action;
    };

    QDateTime m_now;
    QList<Timer> m_timers;
};
