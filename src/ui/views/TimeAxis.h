#pragma once

#include <QDate>
#include <QList>
#include <functional>

class QCategoryAxis;

// A time axis over milliseconds since 1970 whose labels are Brussels times,
// whatever the machine's zone (Qt's own date axis uses the machine's): five
// marks, with the day for spans over a day and seconds for spans under ten
// minutes, so no two labels read alike.
namespace TimeAxis {

QCategoryAxis* brussels(double lowMs, double highMs);

// Marks at the Brussels midnights every strideDays days, from the first
// midnight at or after lowMs up to highMs, labelled with the day of the
// month and the abbreviated month ("14. März").
QCategoryAxis* brusselsDays(double lowMs, double highMs, int strideDays);

// For values that stand for whole days, over any span: at most six marks
// at the Brussels starts of days, months or years, whichever step keeps
// them that few, labelled as dates without a time ("8.11.", "8.11.2023"
// when the span crosses a new year, "März 2024", "2024").
QCategoryAxis* brusselsCalendar(double lowMs, double highMs);

enum class Unit
{
    days,
    months,
    years
};

struct Step
{
    Unit unit = Unit::days;
    int count = 1;
};

struct CalendarMarks
{
    Step step;
    QList<QDate> days;
};

// The calendar days from first to last that a date axis marks: every few
// days from the first on, or the first days of months or years at round
// multiples of the step (January, March, May, … for two months). Of the
// steps, finest first, the first that `accepts` takes; a step with more
// than `most` marks is passed over unasked, and where no step is taken the
// coarsest stands.
CalendarMarks calendarMarks(QDate first, QDate last, qsizetype most,
                            const std::function<bool(const CalendarMarks&)>& accepts);

} // namespace TimeAxis
