/*
 * Turns instants and calendar days into text and back, on one fixed zone and one fixed locale.
 * Parsing is by position: separators are checked at set indexes, digits() reads the fields between
 * them, and Qt's date and time types then refuse values that do not exist. Results come back as an
 * optional, so bad input gives nothing rather than an exception. Parsed instants are returned in
 * UTC, while the display functions move an instant into the zone first.
 */
#include "Dates.h"

#include <QtGlobal>

namespace {

// QChar::isDigit() would also accept digits of other scripts, for which the subtraction of '0' in
// digits() would give nonsense.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads `count` ASCII digits at `pos`; -1 when any is missing or no digit.
int digits(QStringView text, qsizetype pos, qsizetype count)
{
    // Checked before the loop, so text[i] never reads past the end.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        if (!isAsciiDigit(text[i]))
            return -1;
        // "2024" builds up as 2, 20, 202, 2024.
        value = value * 10 + (text[i].unicode() - '0');
    }
    return value;
}

QTimeZone makeTimeZone()
{
    QTimeZone zone(QByteArrayLiteral("Europe/Brussels"));
    if (!zone.isValid()) {
        // Without tzdata, keep standard time rather than the machine's zone.
        qCritical("Zeitzone Europe/Brussels fehlt (tzdata); es gilt UTC+1 ohne Sommerzeit.");
        zone = QTimeZone(3600);
    }
    return zone;
}

} // namespace

namespace Dates {

QTimeZone timeZone()
{
    // Built once on first use, so a missing zone is logged once and not on each call.
    static const QTimeZone zone = makeTimeZone();
    return zone;
}

QLocale locale()
{
    static const QLocale german(QLocale::German, QLocale::Germany);
    return german;
}

QString key(QDate day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString key(const QDateTime& instant)
{
    return key(day(instant));
}

std::optional<QDate> parse(QStringView text)
{
    // The length comes first because the two index checks rely on it.
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int dayOfMonth = digits(text, 8, 2);
    // One test on the year covers both the -1 of digits() and year 0; a month or day of 0 is left
    // to QDate.
    if (year < 1 || month < 0 || dayOfMonth < 0)
        return std::nullopt;
    // With fixed-width ASCII digits, QDate's own check refuses every value
    // that would roll over (month 13, 31 April, 29 February 2023).
    const QDate date(year, month, dayOfMonth);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QDate day(const QDateTime& instant)
{
    // The zone decides the day: 2024-03-31T23:30Z is already 1 April in Brussels.
    return instant.toTimeZone(timeZone()).date();
}

QDateTime startOfDay(QDate day)
{
    return day.startOfDay(timeZone());
}

QDateTime inZone(const QDateTime& instant)
{
    return instant.toTimeZone(timeZone());
}

QString dateTimeText(const QDateTime& instant)
{
    return locale().toString(inZone(instant), QStringLiteral("d. MMM yyyy, HH:mm:ss"));
}

QString dateTimeMinutes(const QDateTime& instant)
{
    return locale().toString(inZone(instant), QStringLiteral("d. MMM yyyy, HH:mm"));
}

std::optional<QDateTime> parseWholeSecondDateTime(QStringView text)
{
    // Index 19 is the place right behind the seconds. Shorter texts go on and are refused by the
    // length check of the general parser.
    if (text.size() > 19 && text[19] == QLatin1Char('.'))
        return std::nullopt;
    return parseInternetDateTime(text);
}

std::optional<QDateTime> parseInternetDateTime(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss
    if (text.size() < 20 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') ||
        text[10] != QLatin1Char('T') || text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':'))
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int dayOfMonth = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 1 || month < 0 || dayOfMonth < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;

    // Index 19 exists, since at least 20 characters were required above.
    qsizetype pos = 19;
    int milliseconds = 0;
    if (text[pos] == QLatin1Char('.')) {
        const qsizetype start = ++pos;
        while (pos < text.size() && isAsciiDigit(text[pos]))
            ++pos;
        if (pos == start)
            return std::nullopt;
        // Milliseconds are kept; further digits are dropped.
        const qsizetype used = std::min<qsizetype>(pos - start, 3);
        milliseconds = digits(text, start, used);
        // Scales short fractions up: ".5" reads as 5 and becomes 500, while ".1239" reads as 123
        // and stays.
        for (qsizetype i = used; i < 3; ++i)
            milliseconds *= 10;
    }
    // The fraction ran to the end of the text, so the offset is missing.
    if (pos >= text.size())
        return std::nullopt;

    int offsetSeconds = 0;
    if (text[pos] == QLatin1Char('Z')) {
        ++pos;
    } else if (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')) {
        const int sign = text[pos] == QLatin1Char('-') ? -1 : 1;
        const int offsetHours = digits(text, pos + 1, 2);
        // digits() checks its own range, but the colon is indexed directly and needs this bound.
        if (pos + 3 >= text.size() || text[pos + 3] != QLatin1Char(':'))
            return std::nullopt;
        const int offsetMinutes = digits(text, pos + 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // "-01:30" gives -(3600 + 1800) = -5400 seconds.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        // Sign, two digits, colon, two digits.
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, dayOfMonth);
    // QTime has no hour 24 and no second 60, so a leap second is refused.
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime result = QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
    // An offset can carry year 1 or 9999 past what our own files can write.
    if (!result.isValid() || !fitsInternetDateTime(result))
        return std::nullopt;
    return result;
}

QString internetDateTime(const QDateTime& instant)
{
    // The Z is plain text in the format and only true because of toUTC().
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

bool fitsInternetDateTime(const QDateTime& instant)
{
    // The year is taken after conversion: 9999-12-31T23:30:00-01:00 is year 10000 in UTC and does
    // not fit.
    const int year = instant.toUTC().date().year();
    return year >= 1 && year <= 9999;
}

QString shortDateTime(const QDateTime& instant)
{
    return inZone(instant).toString(QStringLiteral("dd.MM.yyyy, HH:mm"));
}

} // namespace Dates
