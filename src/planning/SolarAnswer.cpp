/*
 * Parses one service answer per array with read() and merges them with combine(). Reading
 * separates two kinds of bad value: a day that is not a number rejects the whole answer, while a
 * negative one only loses its entry. That gap matters later, because combine() keeps only the days
 * and timestamps present in every answer, so one array's missing day removes it from the sum. Days
 * change from Wh to kWh on the way, whereas watts keep their unit.
 */
#include "SolarAnswer.h"

#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace {

// Returns nothing for a value that is not a number, not finite or negative; callers that must
// reject a non-number outright test for it themselves first.
std::optional<double> usable(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // -0 counts as zero.
    if (!std::isfinite(number) || number < 0)
        return std::nullopt;
    return number;
}

// The first answer seeds the set, since intersecting with an initially empty set would always give
// nothing. No answers give an empty set.
template <typename Keep> QSet<QString> intersect(const QList<SolarAnswer>& answers, Keep keys)
{
    QSet<QString> common;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const QList<QString> these = keys(answers[i]);
        const QSet<QString> set(these.begin(), these.end());
        common = i == 0 ? set : common.intersect(set);
    }
    return common;
}

} // namespace

QString SolarAnswer::unavailable()
{
    return QStringLiteral(
        "Forecast.Solar nicht verfügbar oder Kontingent erreicht. Später erneut versuchen.");
}

SolarAnswer SolarAnswer::read(const QByteArray& body)
{
    const QJsonDocument document = Json::parse(body);
    const QJsonObject top = document.object();
    const QJsonValue resultValue = top.value(QStringLiteral("result"));
    if (!document.isObject() || !resultValue.isObject())
        throw MeterError(unavailable());
    const QJsonObject result = resultValue.toObject();
    const QJsonValue dayValue = result.value(QStringLiteral("watt_hours_day"));
    if (!dayValue.isObject())
        throw MeterError(unavailable());
    const QJsonObject dayObject = dayValue.toObject();
    if (dayObject.isEmpty())
        throw MeterError(unavailable());

    SolarAnswer answer;
    for (auto it = dayObject.constBegin(); it != dayObject.constEnd(); ++it) {
        if (!it.value().isDouble())
            throw MeterError(unavailable());
        // A negative number or an unparsable day key is skipped without failing the answer, so
        // days can end up empty even though dayObject was not.
        const std::optional<double> wh = usable(it.value());
        if (wh && Dates::parse(it.key()))
            answer.days.insert(it.key(), *wh);
    }

    // An absent or partly non-numeric "watts" counts as no timestamps.
    const QJsonValue wattsValue = result.value(QStringLiteral("watts"));
    if (wattsValue.isObject()) {
        const QJsonObject wattsObject = wattsValue.toObject();
        // One non-numeric entry discards all timestamps, so the check runs over the whole object
        // before anything is inserted. A negative entry drops only itself.
        bool numeric = true;
        for (auto it = wattsObject.constBegin(); it != wattsObject.constEnd() && numeric; ++it)
            numeric = it.value().isDouble();
        if (numeric) {
            for (auto it = wattsObject.constBegin(); it != wattsObject.constEnd(); ++it)
                if (const std::optional<double> w = usable(it.value()))
                    answer.watts.insert(it.key(), *w);
        }
    }

    // toObject() yields an empty object for a missing or differently typed value, so a break
    // anywhere in this chain leaves the timezone empty instead of failing.
    const QJsonValue zone = top.value(QStringLiteral("message"))
                                .toObject()
                                .value(QStringLiteral("info"))
                                .toObject()
                                .value(QStringLiteral("timezone"));
    if (zone.isString())
        answer.timezone = zone.toString();
    return answer;
}

SolarAnswer::Combined SolarAnswer::combine(const QList<SolarAnswer>& answers)
{
    Combined combined;
    for (const SolarAnswer& answer : answers) {
        // An answer without a zone after one with a zone is refused; the
        // reverse order is not.
        if (combined.timezone.isEmpty())
            combined.timezone = answer.timezone;
        if (combined.timezone != answer.timezone)
            throw MeterError(QStringLiteral("Abweichende Zeitzonen in den PV-Prognosen."));
        // A new key starts at 0, so 12,500 Wh and 2,500 Wh for the same day add up to 15 kWh.
        for (auto it = answer.days.constBegin(); it != answer.days.constEnd(); ++it)
            combined.days[it.key()] += it.value() / 1000.0;
        for (auto it = answer.watts.constBegin(); it != answer.watts.constEnd(); ++it)
            combined.watts[it.key()] += it.value();
    }
    // The sums above still include days and timestamps that only some answers have. They are
    // removed here, as a partial sum would pass for the total of all arrays.
    const QSet<QString> days = intersect(answers, [](const SolarAnswer& a) { return a.days.keys(); });
    const QSet<QString> stamps = intersect(answers, [](const SolarAnswer& a) { return a.watts.keys(); });
    combined.days.removeIf([&days](auto it) { return !days.contains(it.key()); });
    combined.watts.removeIf([&stamps](auto it) { return !stamps.contains(it.key()); });
    // An empty list of answers ends here too. Missing common timestamps are accepted; only days
    // are required.
    if (combined.days.isEmpty())
        throw MeterError(QStringLiteral("Keine gemeinsamen vollständigen Prognosetage beider Anlagen."));
    return combined;
}
