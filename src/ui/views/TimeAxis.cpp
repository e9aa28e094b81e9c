/*
 * Builds chart axes whose marks are computed in UTC milliseconds and labelled through Dates in its
 * zone. brussels divides a span evenly, brusselsDays steps from midnight to midnight, and
 * brusselsCalendar lets calendarMarks choose a step and then picks a label format to suit it. Each
 * sets the start value before it appends marks in rising order, skips a label already present,
 * since a category axis tells its marks apart by label, and sets the range last. The caller owns
 * the axis returned.
 */
#include "TimeAxis.h"

#include "core/Dates.h"

#include <QCategoryAxis>
#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace TimeAxis {

QCategoryAxis* brussels(double lowMs, double highMs)
{
    constexpr double minuteMs = 60 * 1000.0;
    const double span = highMs - lowMs;
    QString format = QStringLiteral("HH:mm");
    // Spans up to 26 hours, the 25-hour day at the end of summer time included, show times alone.
    if (span > 26 * 60 * minuteMs)
        format = QStringLiteral("d.M. HH:mm");
    else if (span < 10 * minuteMs)
        format = QStringLiteral("HH:mm:ss");
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(lowMs);
    constexpr int marks = 4;
    for (int i = 0; i <= marks; ++i) {
        // Over one hour the marks fall at 0, 15, 30, 45 and 60 minutes. Over 24 hours without a
        // clock change the fifth reads like the first and is left out, which leaves four.
        const double at = lowMs + span * i / marks;
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at)), Qt::UTC);
        const QString label = Dates::locale().toString(Dates::inZone(instant), format);
        if (!axis->categoriesLabels().contains(label))
            axis->append(label, at);
    }
    axis->setRange(lowMs, highMs);
    return axis;
}

QCategoryAxis* brusselsDays(double lowMs, double highMs, int strideDays)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(lowMs);
    const QDateTime low = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(lowMs)), Qt::UTC);
    // A low end at 10:00 on 5 March starts the marks on 6 March; one exactly at midnight keeps its
    // own day.
    QDate day = Dates::day(low);
    if (Dates::startOfDay(day) < low)
        day = day.addDays(1);
    // A stride of zero or less counts as one, or the loop would never pass the high end. Stepping
    // by dates keeps the marks on midnight across clock changes.
    for (;; day = day.addDays(std::max(1, strideDays))) {
        const double at = double(Dates::startOfDay(day).toMSecsSinceEpoch());
        if (at > highMs)
            break;
        const QString label = Dates::locale().toString(day, QStringLiteral("d. MMM"));
        if (!axis->categoriesLabels().contains(label))
            axis->append(label, at);
    }
    axis->setRange(lowMs, highMs);
    return axis;
}

CalendarMarks calendarMarks(QDate first, QDate last, qsizetype most,
                            const std::function<bool(const CalendarMarks&)>& accepts)
{
    static constexpr Step steps[] = {
        {Unit::days, 1},   {Unit::days, 2},   {Unit::days, 7},   {Unit::days, 14},  {Unit::months, 1},
        {Unit::months, 2}, {Unit::months, 3}, {Unit::months, 6}, {Unit::years, 1},  {Unit::years, 2},
        {Unit::years, 5},  {Unit::years, 10}, {Unit::years, 20}, {Unit::years, 50}, {Unit::years, 100}};
    const auto next = [](QDate day, Step step) {
        if (step.unit == Unit::days)
            return day.addDays(step.count);
        return step.unit == Unit::months ? day.addMonths(step.count) : day.addYears(step.count);
    };
    // The marks of one step, months and years at round multiples of it;
    // one more than allowed tells that the step is too fine.
    const auto marks = [&](Step step) {
        // Months count from January and years from a multiple of the step, then move up to first.
        // From 15 February 2024, three-month steps give 1 April, then 1 July; from March 2023,
        // five-year steps begin at 2020 and give 2025.
        QDate day = first;
        if (step.unit == Unit::months)
            day = QDate(first.year(), 1, 1);
        else if (step.unit == Unit::years)
            day = QDate(first.year() - first.year() % step.count, 1, 1);
        while (day < first)
            day = next(day, step);
        CalendarMarks result{step, {}};
        // Stops at one mark over the limit, so a fine step over centuries costs no more than a
        // short one.
        while (day <= last && result.days.size() <= most) {
            result.days.append(day);
            day = next(day, step);
        }
        return result;
    };
    CalendarMarks chosen{steps[0], {}};
    if (!first.isValid() || !last.isValid())
        return chosen;
    for (const Step step : steps) {
        chosen = marks(step);
        // The count is tested first, so accepts never sees more than most marks. It may see none,
        // when last lies before first.
        if (chosen.days.size() <= most && accepts(chosen))
            break;
    }
    return chosen;
}

QCategoryAxis* brusselsCalendar(double lowMs, double highMs)
{
    const auto ms = [](QDate day) { return double(Dates::startOfDay(day).toMSecsSinceEpoch()); };
    const QDate low = Dates::day(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(lowMs)), Qt::UTC));
    const QDate high = Dates::day(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(highMs)), Qt::UTC));
    // Marks from the first midnight at or after the low end.
    const QDate first = low.isValid() && ms(low) < lowMs ? low.addDays(1) : low;
    // Every step is accepted, so the count alone decides: 1 to 31 January has 31 marks by days and
    // 16 by two days, so the weekly step wins with 1, 8, 15, 22 and 29.
    const CalendarMarks marks = calendarMarks(first, high, 6, [](const CalendarMarks&) { return true; });

    QString format = QStringLiteral("yyyy");
    if (marks.step.unit == Unit::days)
        format = low.year() == high.year() ? QStringLiteral("d.M.") : QStringLiteral("d.M.yyyy");
    else if (marks.step.unit == Unit::months)
        format = QStringLiteral("MMM yyyy");
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(lowMs);
    for (const QDate day : marks.days) {
        const QString label = Dates::locale().toString(day, format);
        if (!axis->categoriesLabels().contains(label))
            axis->append(label, ms(day));
    }
    axis->setRange(lowMs, highMs);
    return axis;
}

} // namespace TimeAxis
