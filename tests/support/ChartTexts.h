#pragma once

#include "core/Dates.h"

#include <QCategoryAxis>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>
#include <QXYSeries>
#include <algorithm>
#include <cmath>
#include <optional>

// The texts a chart draws (axis labels and titles, legend entries), a title
// set on several lines read as one; Qt Charts draws a text that does not fit
// cut short.
inline QStringList drawnTexts(const QChartView* view)
{
    QStringList texts;
    for (const QGraphicsItem* item : view->scene()->items()) {
        if (const auto* text = dynamic_cast<const QGraphicsTextItem*>(item); text && text->isVisible())
            texts << text->toPlainText().simplified();
    }
    return texts;
}

// The texts among them that Qt Charts cut short to fit their room: it ends
// them with "..." (an ellipsis character is counted too).
inline QStringList cutTexts(const QChartView* view)
{
    QStringList cut;
    for (const QString& text : drawnTexts(view)) {
        if (text.endsWith(QStringLiteral("...")) || text.endsWith(QChar(0x2026)))
            cut << text;
    }
    return cut;
}

// The numbers among them, read as German numbers, ascending: the value
// axis's labels on a chart whose other texts are words or dates.
inline QList<double> drawnNumbers(const QChartView* view)
{
    QList<double> numbers;
    for (const QString& text : drawnTexts(view)) {
        bool number = false;
        const double value = Dates::locale().toDouble(text, &number);
        if (number)
            numbers << value;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The visible part of a text item in its view's coordinates: the document
// margin Qt Charts leaves around a label is not drawn.
inline QRectF drawnRect(const QChartView* view, const QGraphicsTextItem* text)
{
    const double margin = text->document() ? text->document()->documentMargin() : 0;
    const QRectF inItem = text->boundingRect().adjusted(margin, margin, -margin, -margin);
    return view->mapFromScene(text->mapRectToScene(inItem)).boundingRect();
}

// The texts a chart draws (partly) outside its view's rectangle, each with
// how far it reaches past which edge: the view cuts them there.
inline QStringList textsOutside(const QChartView* view)
{
    QStringList outside;
    const QRectF room = view->viewport()->rect();
    for (const QGraphicsItem* item : view->scene()->items()) {
        const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
        if (!text || !text->isVisible() || text->toPlainText().trimmed().isEmpty())
            continue;
        const QRectF drawn = drawnRect(view, text);
        QStringList past;
        // Half a pixel is antialiasing, not a cut.
        constexpr double slack = 0.5;
        if (drawn.left() < room.left() - slack)
            past << QStringLiteral("%1 px past the left edge").arg(room.left() - drawn.left(), 0, 'f', 1);
        if (drawn.right() > room.right() + 1 + slack)
            past << QStringLiteral("%1 px past the right edge")
                        .arg(drawn.right() - room.right() - 1, 0, 'f', 1);
        if (drawn.top() < room.top() - slack)
            past << QStringLiteral("%1 px past the top").arg(room.top() - drawn.top(), 0, 'f', 1);
        if (drawn.bottom() > room.bottom() + 1 + slack)
            past
                << QStringLiteral("%1 px past the bottom").arg(drawn.bottom() - room.bottom() - 1, 0, 'f', 1);
        if (!past.isEmpty())
            outside << QStringLiteral("„%1“ %2").arg(text->toPlainText().simplified(),
                                                     past.join(QStringLiteral(", ")));
    }
    return outside;
}

// The day a date label names: a year's or a month's first day ("2026",
// "März 2026", "Jan. 26"), or the day itself ("1. März 26", "8.11.2023",
// "14. März", "8.11."). A two-digit year or none at all is taken nearest
// to `near`.
inline std::optional<QDate> namedDay(const QString& label, QDate near)
{
    const QLocale german = Dates::locale();
    const QString text = label.simplified();
    struct Form
    {
        const char* format;
        bool year;    // with a year of four digits
        bool century; // with a year of two digits
    };
    static constexpr Form forms[] = {
        {"MMM yyyy", true, false},  {"MMMM yyyy", true, false},   {"MMM yy", false, true},
        {"MMMM yy", false, true},   {"d. MMM yyyy", true, false}, {"d. MMMM yyyy", true, false},
        {"d. MMM yy", false, true}, {"d. MMMM yy", false, true},  {"d.M.yyyy", true, false},
        {"d.M.yy", false, true},    {"d. MMM", false, false},     {"d. MMMM", false, false},
        {"d.M.", false, false}};
    // A year alone names its first day.
    static const QRegularExpression year(QStringLiteral("^\\d{4}$"));
    if (year.match(text).hasMatch())
        return QDate(text.toInt(), 1, 1);
    for (const Form& form : forms) {
        const QString format = QString::fromLatin1(form.format);
        // Without a year Qt reads 1900, a leap day included only where it fits.
        QDate day = german.toDate(form.year || form.century ? text : text + QStringLiteral(" 2000"),
                                  form.year || form.century ? format : format + QStringLiteral(" yyyy"));
        if (!day.isValid())
            continue;
        if (!form.year && near.isValid()) {
            // The same day in the year or century nearest to `near`.
            const int period = form.century ? 100 : 1;
            const int base = form.century ? day.year() % 100 : 0;
            QDate best;
            for (int year = near.year() - period; year <= near.year() + period; ++year) {
                if (((year % period) + period) % period != base % period)
                    continue;
                const QDate candidate(year, day.month(), day.day());
                if (candidate.isValid() &&
                    (!best.isValid() || std::abs(candidate.daysTo(near)) < std::abs(best.daysTo(near))))
                    best = candidate;
            }
            day = best;
        }
        return day;
    }
    return std::nullopt;
}

// The days a chart's x values stand for, as far as the chart tells: values
// of milliseconds since 1970 are Brussels instants; values counting days are
// read off the series its description names, whose first and last points
// lie on the first and last day described. Empty where neither holds (a
// chart of slots, or several series).
struct DayScale
{
    bool milliseconds = false;
    // For values counting days: the value of the first described day.
    double origin = 0;
    QDate first;

    bool isValid() const { return milliseconds || first.isValid(); }
    // The day a value falls on and how far into it, in days.
    std::pair<QDate, double> dayAt(double value) const
    {
        if (milliseconds) {
            const QDateTime instant = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value)), Qt::UTC);
            const QDate day = Dates::day(instant);
            return {day, double(Dates::startOfDay(day).msecsTo(instant)) / 86400000.0};
        }
        const double whole = std::floor(value - origin + 1e-9);
        return {first.addDays(qint64(whole)), value - origin - whole};
    }
};

inline DayScale dayScale(const QChartView* view, const QCategoryAxis* axis)
{
    DayScale scale;
    if (axis->min() > 1e11) {
        scale.milliseconds = true;
        return scale;
    }
    const QString described = view->accessibleDescription();
    const QRegularExpression range(QStringLiteral("Datum von (\\d+\\. \\S+ \\d+) bis (\\d+\\. \\S+ \\d+)\\."));
    const QRegularExpressionMatch dates = range.match(described);
    const QRegularExpression counted(QStringLiteral(": (\\d+) Werte von "));
    QList<qsizetype> counts;
    for (auto it = counted.globalMatch(described); it.hasNext();)
        counts << it.next().captured(1).toLongLong();
    if (!dates.hasMatch() || counts.size() != 1 || described.contains(QStringLiteral(": keine Werte")))
        return scale;
    const QDate first = Dates::locale().toDate(dates.captured(1), QStringLiteral("d. MMMM yyyy"));
    const QDate last = Dates::locale().toDate(dates.captured(2), QStringLiteral("d. MMMM yyyy"));
    if (!first.isValid() || !last.isValid() || first >= last)
        return scale;
    for (const QAbstractSeries* series : view->chart()->series()) {
        const auto* xy = qobject_cast<const QXYSeries*>(series);
        if (!xy || xy->count() != counts.first() || xy->count() < 2)
            continue;
        const double from = xy->at(0).x();
        const double to = xy->at(xy->count() - 1).x();
        // One value a day: anything else counts slots, not days.
        if (std::abs((to - from) / double(first.daysTo(last)) - 1) > 1e-6)
            continue;
        scale.origin = from;
        scale.first = first;
        return scale;
    }
    return scale;
}

// The marks of a chart's date axis that stand off the day their label
// names: a month's mark off its first day, a day's off that day's start.
inline QStringList misplacedDateMarks(const QChartView* view)
{
    QStringList misplaced;
    auto* axis = qobject_cast<QCategoryAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
    if (!axis || axis->labelsPosition() != QCategoryAxis::AxisLabelsPositionOnValue)
        return misplaced;
    const DayScale scale = dayScale(view, axis);
    if (!scale.isValid())
        return misplaced;
    for (const QString& label : axis->categoriesLabels()) {
        const auto [day, into] = scale.dayAt(axis->endValue(label));
        // Marks of hours or minutes name no day.
        const std::optional<QDate> named = namedDay(QString(label).replace(QStringLiteral("<br>"), " "), day);
        if (!named)
            continue;
        // A clock change moves a day's start by an hour at the most.
        const bool onStart = into < 0.05 || into > 0.95;
        const QDate stands = into > 0.95 ? day.addDays(1) : day;
        if (!onStart || stands != *named)
            misplaced << QStringLiteral("„%1“ stands on %2, not on %3")
                             .arg(label,
                                  Dates::locale().toString(day, QStringLiteral("d. MMMM yyyy")) +
                                      (onStart ? QString()
                                               : QStringLiteral(" (%1 into the day)").arg(into, 0, 'f', 2)),
                                  Dates::locale().toString(*named, QStringLiteral("d. MMMM yyyy")));
    }
    return misplaced;
}
