/*
 * Maps a day to the period that holds it and names that period. start does the calendar
 * arithmetic, and label builds on it, so every day of one period gets the same text. The raw names
 * are found by using the enumerator as an index, which ties the table to the order of the enum.
 */
#include "Resolution.h"

#include "core/Dates.h"

namespace {

// In case order.
constexpr const char* rawValues[] = {"Tag", "Monat", "Quartal", "Jahreszeit", "Jahr"};

// Pads but does not cut: 7 becomes "07", while 100 would stay "100".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

const std::array<Resolution, 5>& Resolution::allCases()
{
    static const std::array<Resolution, 5> cases{day, month, quarter, season, year};
    return cases;
}

std::optional<Resolution> Resolution::fromRawValue(QStringView raw)
{
    for (Resolution resolution : allCases()) {
        if (raw == QLatin1String(rawValues[int(Value(resolution))]))
            return resolution;
    }
    return std::nullopt;
}

QString Resolution::rawValue() const
{
    return QString::fromLatin1(rawValues[int(m_value)]);
}

QDate Resolution::start(QDate date) const
{
    const int y = date.year();
    const int m = date.month();
    switch (m_value) {
    case day:
        return date;
    case month:
        return QDate(y, m, 1);
    case quarter:
        // Integer division drops the remainder: May gives (5 - 1) / 3 * 3 + 1 = 4, so 1 April.
        return QDate(y, (m - 1) / 3 * 3 + 1, 1);
    case season:
        // November gives 11 / 3 * 3 = 9, so 1 September, and December gives 12. January 2025 goes
        // back to 1 December 2024.
        return m >= 3 ? QDate(y, m / 3 * 3, 1) : QDate(y - 1, 12, 1);
    case year:
        return QDate(y, 1, 1);
    }
    return date;
}

QString Resolution::label(QDate date) const
{
    const QDate first = start(date);
    const int y = first.year();
    const int m = first.month();
    switch (m_value) {
    case day:
        return QStringLiteral("%1.%2.%3")
            .arg(twoDigits(first.day()), twoDigits(m))
            .arg(y, 4, 10, QLatin1Char('0'));
    case month:
        return Dates::locale().monthName(m, QLocale::LongFormat) + QLatin1Char(' ') + QString::number(y);
    case quarter:
        return QStringLiteral("Q%1 %2").arg((m - 1) / 3 + 1).arg(y);
    case season:
        switch (m) {
        case 3:
            return QStringLiteral("Frühling %1").arg(y);
        case 6:
            return QStringLiteral("Sommer %1").arg(y);
        case 9:
            return QStringLiteral("Herbst %1").arg(y);
        default:
            // A winter carries the year of its December, and the modulo keeps the second part at
            // two digits across a century: 1999 gives "1999/00".
            return QStringLiteral("Winter %1/%2").arg(y).arg(twoDigits((y + 1) % 100));
        }
    case year:
        return QString::number(y);
    }
    return {};
}
