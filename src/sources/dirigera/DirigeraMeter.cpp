/*
 * Turns the hub's device list into meters and moves meters to and from stored JSON. decode() is
 * tolerant: it filters elements through meterOf(), sorts what remains and then drops repeated ids.
 * fromJson() and decodeList() are strict and throw on a bad record, as they read what toJson() and
 * encodeList() have written.
 */
#include "DirigeraMeter.h"

#include "core/DataError.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace {

const QStringList meterTypes{QStringLiteral("outlet"), QStringLiteral("electricalSensor")};

// The element rules in their order; none when the element is not a meter.
std::optional<DirigeraMeter> meterOf(const QJsonObject& device, const QDateTime& now)
{
    const std::optional<QString> id = Json::text(device, QStringLiteral("id"));
    if (!id)
        return std::nullopt;
    const std::optional<QString> type = Json::text(device, QStringLiteral("deviceType"));
    if (!type || !meterTypes.contains(*type))
        return std::nullopt;
    const QJsonValue attributesValue = device.value(QStringLiteral("attributes"));
    if (!attributesValue.isObject())
        return std::nullopt;
    const QJsonObject attributes = attributesValue.toObject();

    DirigeraMeter meter;
    meter.watts = Json::number(attributes, QStringLiteral("currentActivePower"));
    meter.totalKWh = Json::number(attributes, QStringLiteral("totalEnergyConsumed"));
    // One of the two values is enough. A reading of 0 W counts as present, so an outlet that is
    // switched off stays in the list.
    if (!meter.watts && !meter.totalKWh)
        return std::nullopt;
    meter.relation = Json::text(device, QStringLiteral("relationId"));
    // Two elements with different ids but the same relation "r" both become "r" here, which is how
    // decode() recognizes them as one meter.
    meter.id = meter.relation.value_or(*id);
    meter.name = Json::text(attributes, QStringLiteral("customName")).value_or(DirigeraMeter::defaultName);
    const QJsonValue reachable = device.value(QStringLiteral("isReachable"));
    // A missing flag or one that isn't a boolean counts as unreachable.
    meter.reachable = reachable.isBool() && reachable.toBool();
    meter.received = now;
    return meter;
}

// By Unicode code points: UTF-16 order would put U+1F600 before U+FFFD.
bool idBefore(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// Only the presence of a value matters, not its size: 5 W and 500 W rank equally and are then
// ordered by id.
bool listedBefore(const DirigeraMeter& a, const DirigeraMeter& b)
{
    if (a.watts.has_value() != b.watts.has_value())
        return a.watts.has_value();
    if (a.totalKWh.has_value() != b.totalKWh.has_value())
        return a.totalKWh.has_value();
    return idBefore(a.id, b.id);
}

} // namespace

QList<DirigeraMeter> DirigeraMeter::decode(const QByteArray& body, const QDateTime& now)
{
    const QJsonDocument document = Json::parse(body);
    if (!document.isArray() || !Json::isArrayOfObjects(document.array()))
        throw MeterError::invalid(QStringLiteral("DIRIGERA: ungültige Geräteliste"));

    QList<DirigeraMeter> meters;
    for (const QJsonValue& element : document.array()) {
        if (std::optional<DirigeraMeter> meter = meterOf(element.toObject(), now))
            meters.append(std::move(*meter));
    }
    // Has to come before the duplicates are dropped, since the first of each id survives. If "r"
    // occurs once with only a total and once with power, the one with power is kept and the
    // other's total is not merged in. Being stable, the sort leaves full ties in the hub's order.
    std::stable_sort(meters.begin(), meters.end(), listedBefore);

    QList<DirigeraMeter> unique;
    QSet<QString> seen;
    for (DirigeraMeter& meter : meters) {
        if (seen.contains(meter.id))
            continue;
        seen.insert(meter.id);
        unique.append(std::move(meter));
    }
    return unique;
}

QJsonObject DirigeraMeter::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("reachable"), reachable},
        {QStringLiteral("received"), HistoryLines::encodeInstant(received)},
    };
    if (watts)
        object.insert(QStringLiteral("watts"), *watts);
    if (totalKWh)
        object.insert(QStringLiteral("totalKWh"), *totalKWh);
    if (relation)
        object.insert(QStringLiteral("relation"), *relation);
    return object;
}

// Takes the id as stored and doesn't derive it from the relation again.
DirigeraMeter DirigeraMeter::fromJson(const QJsonObject& object)
{
    DirigeraMeter meter;
    meter.id = Json::requireString(object, QStringLiteral("id"));
    meter.name = Json::requireString(object, QStringLiteral("name"));
    meter.watts = Json::optionalDouble(object, QStringLiteral("watts"));
    meter.totalKWh = Json::optionalDouble(object, QStringLiteral("totalKWh"));
    meter.reachable = Json::requireBool(object, QStringLiteral("reachable"));
    meter.received = HistoryLines::requireInstant(object, QStringLiteral("received"));
    meter.relation = Json::optionalString(object, QStringLiteral("relation"));
    return meter;
}

// An empty list becomes "[]", which decodeList() reads back as an empty list.
QByteArray DirigeraMeter::encodeList(const QList<DirigeraMeter>& meters)
{
    QJsonArray array;
    for (const DirigeraMeter& meter : meters)
        array.append(meter.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Keeps order and duplicates as stored; sorting and merging belong to decode().
QList<DirigeraMeter> DirigeraMeter::decodeList(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die DIRIGERA-Gerätedatei enthält keine Liste."));
    QList<DirigeraMeter> meters;
    for (const QJsonValue& element : document.array())
        meters.append(fromJson(HistoryLines::recordObject(element)));
    return meters;
}
