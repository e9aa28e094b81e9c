/*
 * Provides the clock used outside tests, built on the system time in UTC and single-shot Qt
 * timers.
 */
#include "WidgetClock.h"

#include <QTimer>
#include <algorithm>

namespace {

class SystemClock final : public WidgetClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    void callAt(const QDateTime& at, QObject* context, std::function<void()> action) override
    {
        // A moment already past gives a negative span, raised to 0 so the action runs on the next
        // pass of the event loop.
        const qint64 wait = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(at));
        QTimer::singleShot(std::chrono::milliseconds(wait), Qt::VeryCoarseTimer, context, std::move(action));
    }
};

} // namespace

WidgetClock& WidgetClock::system()
{
    static SystemClock clock;
    return clock;
}
