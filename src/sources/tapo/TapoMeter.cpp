/*
 * Judges how old a reading is and carries it to JSON and back. An empty optional is left out on
 * writing and a missing member is read as empty, so a meter with gaps survives the round trip.
 * Reading ends with an exception at the first member that fails its check, and no half-filled
 * meter gets out.
 */
#include "TapoMeter.h"

#include "core/HistoryLines.h"
#include "core/Json.h"

namespace {

// Negative ages arise when `at` lies before `received`, as after the clock was set back.
constexpr qint64 earliestMs = -5000;
constexpr qint64 latestMs = 180000;

} // namespace

bool TapoMeter::fresh(const QDateTime& at) const
{
    // msecsTo() returns 0 for an invalid date, so without these tests a meter with no time would
    // pass as brand new.
    if (status != currentStatus || !received.isValid() || !at.isValid())
        return false;
    const qint64 age = received.msecsTo(at);
    // With `received` at 12:00:00, 12:03:00 gives 180000 and is fresh; one millisecond later is
    // not.
    return age >= earliestMs && age <= latestMs;
}

QJsonObject TapoMeter::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("host"), host},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("received"), HistoryLines::encodeInstant(received)},
                       {QStringLiteral("status"), status}};
    // Tests presence, not the value: a plug drawing 0 W still writes its 0.
    if (watts)
        object.insert(QStringLiteral("watts"), *watts);
    if (todayKWh)
        object.insert(QStringLiteral("todayKWh"), *todayKWh);
    if (monthKWh)
        object.insert(QStringLiteral("monthKWh"), *monthKWh);
    if (deviceTime)
        object.insert(QStringLiteral("deviceTime"), *deviceTime);
    if (isOn)
        object.insert(QStringLiteral("isOn"), *isOn);
    return object;
}

TapoMeter TapoMeter::fromJson(const QJsonObject& object)
{
    TapoMeter meter;
    meter.id = Json::requireString(object, QStringLiteral("id"));
    meter.host = Json::requireString(object, QStringLiteral("host"));
    meter.name = Json::requireString(object, QStringLiteral("name"));
    meter.model = Json::requireString(object, QStringLiteral("model"));
    meter.watts = Json::optionalDouble(object, QStringLiteral("watts"));
    meter.todayKWh = Json::optionalDouble(object, QStringLiteral("todayKWh"));
    meter.monthKWh = Json::optionalDouble(object, QStringLiteral("monthKWh"));
    meter.received = HistoryLines::requireInstant(object, QStringLiteral("received"));
    meter.deviceTime = Json::optionalString(object, QStringLiteral("deviceTime"));
    meter.isOn = Json::optionalBool(object, QStringLiteral("isOn"));
    meter.status = Json::requireString(object, QStringLiteral("status"));
    return meter;
}
