/*
 * Converts readings and their phases to and from JSON and checks that a reading is usable. Absent
 * numbers are left out on writing and read back as absent, so "not measured" survives a round trip
 * without turning into zero. validate() is a separate step: fromJson() checks presence and types
 * but does not call it, so a caller that needs valid values must do so itself.
 */
#include "ShellySample.h"

#include "core/DataError.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonArray>
#include <cmath>

namespace {

// Writes no key at all for an absent value, neither null nor 0.
void putOptional(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

bool finiteOrAbsent(const std::optional<double>& value)
{
    return !value || std::isfinite(*value);
}

// An absent counter passes. NaN does not, because every comparison with NaN is false.
bool notNegative(const std::optional<double>& value)
{
    return !value || *value >= 0;
}

} // namespace

QJsonObject ShellyPhase::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}};
    putOptional(object, QStringLiteral("watts"), watts);
    putOptional(object, QStringLiteral("voltage"), voltage);
    putOptional(object, QStringLiteral("current"), current);
    return object;
}

ShellyPhase ShellyPhase::fromJson(const QJsonObject& object)
{
    return ShellyPhase{
        Json::requireString(object, QStringLiteral("id")),
        Json::optionalDouble(object, QStringLiteral("watts")),
        Json::optionalDouble(object, QStringLiteral("voltage")),
        Json::optionalDouble(object, QStringLiteral("current")),
    };
}

void ShellySample::validate() const
{
    // Watts may be negative, the two energy counters may not. Device, channel and a valid time are
    // mandatory, as they identify the reading.
    bool valid = !device.isEmpty() && !channel.isEmpty() && received.isValid() && finiteOrAbsent(watts) &&
                 finiteOrAbsent(forwardKWh) && finiteOrAbsent(returnedKWh) && notNegative(forwardKWh) &&
                 notNegative(returnedKWh);
    // An empty phase list is accepted. Phases are checked for finite numbers only, neither for
    // sign nor for an empty id.
    for (const ShellyPhase& phase : phases)
        valid = valid && finiteOrAbsent(phase.watts) && finiteOrAbsent(phase.voltage) &&
                finiteOrAbsent(phase.current);
    if (!valid)
        throw MeterError::invalid(QStringLiteral("Ungültige Shelly-Messwerte."));
}

QJsonObject ShellySample::toJson(HistoryLines::Epoch epoch) const
{
    QJsonArray phaseArray;
    for (const ShellyPhase& phase : phases)
        phaseArray.append(phase.toJson());
    QJsonObject object{
        {QStringLiteral("device"), device},
        {QStringLiteral("channel"), channel},
        {QStringLiteral("received"), HistoryLines::encodeInstant(received, epoch)},
        {QStringLiteral("phases"), phaseArray},
        {QStringLiteral("errors"), QJsonArray::fromStringList(errors)},
    };
    // "phases" and "errors" are written even when empty, since fromJson() requires both; these
    // three keys may be missing.
    putOptional(object, QStringLiteral("watts"), watts);
    putOptional(object, QStringLiteral("forwardKWh"), forwardKWh);
    putOptional(object, QStringLiteral("returnedKWh"), returnedKWh);
    return object;
}

ShellySample ShellySample::fromJson(const QJsonObject& object, HistoryLines::Epoch epoch)
{
    ShellySample sample;
    sample.device = Json::requireString(object, QStringLiteral("device"));
    sample.channel = Json::requireString(object, QStringLiteral("channel"));
    sample.received = HistoryLines::requireInstant(object, QStringLiteral("received"), epoch);
    sample.watts = Json::optionalDouble(object, QStringLiteral("watts"));
    sample.forwardKWh = Json::optionalDouble(object, QStringLiteral("forwardKWh"));
    sample.returnedKWh = Json::optionalDouble(object, QStringLiteral("returnedKWh"));
    for (const QJsonValue& phase : Json::requireArray(object, QStringLiteral("phases"))) {
        // The list is not filtered: one entry of another type rejects the whole sample, so damaged
        // data is not shortened unnoticed. The same holds for "errors" below.
        if (!phase.isObject())
            throw DataError::schema(QStringLiteral("Das Feld „phases“ fehlt oder hat einen ungültigen Typ."));
        sample.phases.append(ShellyPhase::fromJson(phase.toObject()));
    }
    for (const QJsonValue& code : Json::requireArray(object, QStringLiteral("errors"))) {
        if (!code.isString())
            throw DataError::schema(QStringLiteral("Das Feld „errors“ fehlt oder hat einen ungültigen Typ."));
        sample.errors.append(code.toString());
    }
    return sample;
}
