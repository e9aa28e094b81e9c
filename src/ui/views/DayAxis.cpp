#include "DayAxis.h"

#include "TimeAxis.h"
#include "core/Dates.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {

// Where a chart is not yet laid out its axis is marked for this width.
constexpr double firstWidth = 600;
// What Qt Charts puts beside a label's text before it cuts it short.
constexpr double firstRoom = 18;
// What the outer labels' text items and the rounding of the margins take
// beside their texts at the plot's edges.
constexpr double edgeRoom = 8;

} // namespace

DayAxis::DayAxis(double low, double high, const Formats& formats, qint64 origin, QObject* parent)
    : QCategoryAxis(parent), m_formats(formats), m_origin(origin)
{
    setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    setRange(low, high);
    setStartValue(low);
    mark(firstWidth, labelsFont(), firstRoom);
}

QDate DayAxis::dayOf(double value) const
{
    return QDate::fromJulianDay(qint64(std::floor(value)) + m_origin);
}

void DayAxis::mark(double width, const QFont& font, double room)
{
    const QFontMetricsF metrics(font);
    const auto format = [this](TimeAxis::Unit unit) {
        if (unit == TimeAxis::Unit::days)
            return m_formats.days;
        return unit == TimeAxis::Unit::months ? m_formats.months : m_formats.years;
    };
    const auto labels = [&](const TimeAxis::CalendarMarks& marks) {
        QStringList texts;
        for (const QDate day : marks.days)
            texts << Dates::locale().toString(day, format(marks.step.unit));
        return texts;
    };
    const double span = max() - min();
    // Marks stand `room` px apart at the least: steps with more of them are
    // passed over without measuring their labels.
    const qsizetype most = span > 0 && width > 0 ? qsizetype(std::ceil(width / room)) + 1 : 1;
    const auto fits = [&](const TimeAxis::CalendarMarks& marks) {
        if (marks.days.size() < 2)
            return true;
        double widest = 0;
        for (const QString& label : labels(marks))
            widest = std::max(widest, metrics.horizontalAdvance(label));
        // Qt Charts shares the width out among the marks and the start.
        if (double(marks.days.size() + 1) * (widest + room) > width)
            return false;
        // The outer labels may take half their width and a little more
        // from the plot at either edge.
        const double scale = (width - widest - edgeRoom) / span;
        for (qsizetype i = 1; i < marks.days.size(); ++i) {
            if ((valueOf(marks.days[i]) - valueOf(marks.days[i - 1])) * scale < widest + room)
                return false;
        }
        return true;
    };
    const QDate first = dayOf(std::ceil(min() - 1e-9));
    const QDate last = dayOf(max());
    const TimeAxis::CalendarMarks marks = TimeAxis::calendarMarks(first, last, most, fits);

    // No two marks read alike.
    QStringList texts;
    QList<double> values;
    const QStringList all = labels(marks);
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!texts.contains(all[i])) {
            texts << all[i];
            values << valueOf(marks.days[i]);
        }
    }
    const QStringList shown = categoriesLabels();
    bool same = shown == texts;
    for (qsizetype i = 0; same && i < texts.size(); ++i)
        same = endValue(texts[i]) == values[i];
    if (same)
        return;
    for (const QString& label : shown)
        remove(label);
    setStartValue(min());
    for (qsizetype i = 0; i < texts.size(); ++i)
        append(texts[i], values[i]);
}
