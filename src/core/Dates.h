#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>

// The one calendar of the application: Gregorian, de_DE, Europe/Brussels,
// whatever the machine's own zone. A calendar day is a QDate in this zone;
// an instant is a QDateTime.
namespace Dates {

QTimeZone timeZone();
QLocale locale();

// "yyyy-MM-dd" of a day, four-digit year.
QString key(QDate day);
// The key of the Brussels day an instant falls on.
QString key(const QDateTime& instant);

// The strict inverse of key(): exactly "dddd-dd-dd" in ASCII digits, a year
// of at least 1, and a real calendar day (no rollover).
std::optional<QDate> parse(QStringView text);

// The Brussels day an instant falls on.
QDate day(const QDateTime& instant);
// Local midnight of a day in Brussels.
QDateTime startOfDay(QDate day);
// An instant as Brussels wall-clock time.
QDateTime inZone(const QDateTime& instant);
// How pages show a moment: abbreviated date and the time with seconds, in
// Brussels ("1. Mai 2024, 12:00:00").
QString dateTimeText(const QDateTime& instant);
// The same to the minute ("1. Mai 2024, 12:00").
QString dateTimeMinutes(const QDateTime& instant);

// ISO 8601 internet date and time: "yyyy-MM-ddTHH:mm:ss", optional fraction,
// then "Z" or "+hh:mm"/"-hh:mm".
std::optional<QDateTime> parseInternetDateTime(QStringView text);
// The same form with whole seconds only: a fraction is refused.
std::optional<QDateTime> parseWholeSecondDateTime(QStringView text);
// The form our own files write: UTC with milliseconds, "2024-03-31T10:00:00.000Z".
QString internetDateTime(const QDateTime& instant);
// Whether internetDateTime() of the instant reads back: its UTC year is 1 to 9999.
bool fitsInternetDateTime(const QDateTime& instant);

// Numeric date and short time of an instant in Brussels, "15.12.2026, 00:27",
// where a page or an export shows a moment in one line.
QString shortDateTime(const QDateTime& instant);

} // namespace Dates
