#pragma once

#include <QDateTime>
#include <functional>

class QObject;

// The time and the timers the widgets follow; tests put a clock of their own
// in its place.
class WidgetClock
{
public:
    virtual ~WidgetClock() = default;

    virtual QDateTime now() const = 0;
    // Runs action once at `at` (soon when that has passed), unless context
    // is gone by then.
    virtual void callAt(const QDateTime& at, QObject* context, std::function<void()> action) = 0;

    // The system clock with Qt's timers.
    static WidgetClock& system();
};
