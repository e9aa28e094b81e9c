#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

// A daily alarm at a Brussels wall-clock time, whatever the machine's zone.
// The desktop's notification server schedules nothing, so the application
// keeps this timer itself; after it fires it is armed for the next day. It
// checks the wall clock at least once a minute, so a suspended machine or a
// changed clock delays a firing but never repeats one. GUI thread only.
class ReminderTimer : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit ReminderTimer(QObject* parent = nullptr);

    // The first instant strictly after `after` at hour:minute in Brussels.
    // A time the spring change skips comes as late as the gap is long (02:30
    // becomes 03:30); one the autumn change repeats comes at its first
    // occurrence only.
    static QDateTime nextFiring(const QDateTime& after, int hour, int minute);

    // Replaces any armed time; an impossible time (24:00) arms nothing.
    void arm(int hour, int minute);
    void disarm();
    // The next firing while armed.
    const std::optional<QDateTime>& due() const { return m_due; }

    // Tests move time.
    void setClock(Clock clock);

signals:
    // At the armed time, after the next day's time is armed.
    void fired();
    void dueChanged();

private:
    void wake();
    void setDue(const std::optional<QDateTime>& due);

    QTimer m_timer;
    Clock m_clock;
    int m_hour = 0;
    int m_minute = 0;
    std::optional<QDateTime> m_due;
};
