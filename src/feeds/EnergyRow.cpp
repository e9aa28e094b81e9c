/*
 * Derives a row's generation and balance and converts rows to and from JSON. Both figures are
 * computed on demand and not written out, so they cannot disagree with the stored values. The date
 * and the three counters are written for every row because reading asks for them, whereas an
 * energy value may be missing.
 */
#include "EnergyRow.h"

#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"

#include <limits>

namespace {

// The range is checked on the 64-bit value before narrowing: 3000000000 throws instead of turning
// into another number.
int counter(const QJsonObject& object, const QString& key)
{
    const qint64 value = Json::requireInteger(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw DataError::schema(
            QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
    return int(value);
}

void insertIfPresent(QJsonObject& object, const QString& key, std::optional<double> value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

std::optional<double> EnergyRow::generation() const
{
    if (!house && !studio)
        return std::nullopt;
    return house.value_or(0) + studio.value_or(0);
}

// With house 5, studio absent and wallbox 7 the result is -2; with wallbox absent there is none,
// as the charged amount is then unknown rather than 0.
std::optional<double> EnergyRow::balance() const
{
    const auto total = generation();
    if (!total || !wallbox)
        return std::nullopt;
    return *total - *wallbox;
}

QJsonObject EnergyRow::toJson() const
{
    // The UTC form can show the previous date: 1 July starts in Brussels at 22:00 UTC on 30 June.
    // Reading must therefore convert back to the Brussels day and not cut the date off the text.
    QJsonObject object{
        {QStringLiteral("date"), Dates::startOfDay(date).toUTC().toString(Qt::ISODate)},
        {QStringLiteral("days"), days},
        {QStringLiteral("houseDays"), houseDays},
        {QStringLiteral("studioDays"), studioDays},
    };
    insertIfPresent(object, QStringLiteral("house"), house);
    insertIfPresent(object, QStringLiteral("studio"), studio);
    insertIfPresent(object, QStringLiteral("wallbox"), wallbox);
    return object;
}

EnergyRow EnergyRow::fromJson(const QJsonObject& object)
{
    EnergyRow row;
    // Any instant counts as the Brussels day it falls on.
    row.date = Dates::day(Json::requireDate(object, QStringLiteral("date")));
    row.house = Json::optionalDouble(object, QStringLiteral("house"));
    row.studio = Json::optionalDouble(object, QStringLiteral("studio"));
    row.wallbox = Json::optionalDouble(object, QStringLiteral("wallbox"));
    row.days = counter(object, QStringLiteral("days"));
    row.houseDays = counter(object, QStringLiteral("houseDays"));
    row.studioDays = counter(object, QStringLiteral("studioDays"));
    return row;
}
