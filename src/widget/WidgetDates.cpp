/*
 * Reads day keys and instants through the shared Dates functions, so that parsing, zone and locale
 * are decided in one place for both plot positions and labels.
 */
#include "WidgetDates.h"

#include "core/Dates.h"

namespace WidgetDates {

std::optional<QDateTime> date(QStringView key)
{
    const std::optional<QDate> day = Dates::parse(key);
    if (!day)
        return std::nullopt;
    return Dates::startOfDay(*day);
}

QString shortDay(const QString& key)
{
    const std::optional<QDate> day = Dates::parse(key);
    if (!day)
        return key;
    return Dates::locale().toString(*day, QStringLiteral("d. MMM"));
}

QString shortDay(const QDateTime& instant)
{
    return Dates::locale().toString(Dates::day(instant), QStringLiteral("d. MMM"));
}

} // namespace WidgetDates
