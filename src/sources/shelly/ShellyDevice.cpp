/*
 * Checks a device and converts it to and from JSON. Reading does not validate, so callers run
 * validate themselves.
 */
#include "ShellyDevice.h"

#include "core/Graphemes.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "platform/NetworkAddress.h"

namespace {

constexpr qsizetype longestText = 120;

// Counts graphemes, not QChar units, so a letter with a combining accent counts once. Accepts 1 to
// 120.
bool fits(const QString& text)
{
    return !text.isEmpty() && Graphemes::count(text, longestText) <= longestText;
}

} // namespace

// The model is not checked, so an empty one passes.
void ShellyDevice::validate() const
{
    if (!fits(id) || !NetworkAddress::isLocalIPv4(host) || !fits(name))
        throw MeterError::invalid(
            QStringLiteral("Ungültige Shelly-Messstelle. Bitte lokale IPv4-Adresse und Namen prüfen."));
}

QJsonObject ShellyDevice::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},           {QStringLiteral("host"), host},
        {QStringLiteral("name"), name},       {QStringLiteral("model"), model},
        {QStringLiteral("enabled"), enabled},
    };
}

ShellyDevice ShellyDevice::fromJson(const QJsonObject& object)
{
    // The values follow the member order of the struct; swapping two of the strings would still
    // compile.
    return ShellyDevice{
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("host")),
        Json::requireString(object, QStringLiteral("name")),
        Json::requireString(object, QStringLiteral("model")),
        Json::requireBool(object, QStringLiteral("enabled")),
    };
}
