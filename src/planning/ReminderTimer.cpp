#include "ReminderTimer.h"

#include "core/Dates.h"

#include <QTime>
#include <algorithm>

namespace {

constexpr qint64 longestWaitMs = 60'000;

// hour:minute on a Brussels day as an instant (see nextFiring()).
QDateTime wallClock(QDate day, int hour, int minute)
{
    const QTimeZone zone = Dates::timeZone();
    // The wall-clock time read as if it were UTC; the real instant lies one
    // of the zone's offsets before it.
    const QDateTime naive(day, QTime(hour, minute), Qt::UTC);
    const int before = zone.offsetFromUtc(naive.addDays(-1));
    const int after = zone.offsetFromUtc(naive.addDays(1));
    std::optional<QDateTime> earliest;
    for (const int offset : {before, after}) {
        const QDateTime candidate = naive.addSecs(-offset);
        if (zone.offsetFromUtc(candidate) == offset && (!earliest || candidate < *earliest))
            earliest = candidate;
    }
    // In the gap of the spring change: read with the offset before it.
    return earliest.value_or(naive.addSecs(-before));
}

} // namespace

ReminderTimer::ReminderTimer(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    // Coarse timers may fire early; a reminder must not.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReminderTimer::wake);
}

QDateTime ReminderTimer::nextFiring(const QDateTime& after, int hour, int minute)
{
    const QDate today = Dates::day(after);
    QDateTime candidate;
    // Today's time or tomorrow's; the third day only guards the loop.
    for (int days = 0; days < 3; ++days) {
        candidate = wallClock(today.addDays(days), hour, minute);
        if (candidate > after)
            break;
    }
    return candidate;
}

void ReminderTimer::arm(int hour, int minute)
{
    if (!QTime::isValid(hour, minute, 0)) {
        disarm();
        return;
    }
    m_hour = hour;
    m_minute = minute;
    setDue(nextFiring(m_clock(), hour, minute));
    wake();
}

void ReminderTimer::disarm()
{
    m_timer.stop();
    setDue(std::nullopt);
}

void ReminderTimer::setClock(Clock clock)
{
    m_clock = std::move(clock);
    if (m_due)
        arm(m_hour, m_minute);
}

void ReminderTimer::wake()
{
    if (!m_due)
        return;
    const QDateTime now = m_clock();
    const bool firing = now >= *m_due;
    if (firing)
        setDue(nextFiring(std::max(now, *m_due), m_hour, m_minute));
    m_timer.start(int(std::clamp<qint64>(now.msecsTo(*m_due), 0, longestWaitMs)));
    if (firing)
        emit fired();
}

void ReminderTimer::setDue(const std::optional<QDateTime>& due)
{
    if (m_due == due)
        return;
    m_due = due;
    emit dueChanged();
}
