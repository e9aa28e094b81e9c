/*
 * Checks the collector's connection settings and converts them to and from JSON. Reading and
 * checking are separate steps: fromJson() insists on keys and types, while validate() judges the
 * values. Settings that are incomplete, such as an empty fingerprint, can therefore be stored and
 * loaded, and are refused when validate() is called.
 */
#include "CollectorConfiguration.h"

#include "core/DataError.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "platform/NetworkAddress.h"

#include <limits>

namespace {

// True for an empty text as well, so the caller has to check the length. Comparing ranges keeps
// digits of other scripts out, which QChar::isDigit() would accept.
bool hexadecimal(const QString& text)
{
    for (const QChar c : text) {
        const bool digit = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit)
            return false;
    }
    return true;
}

} // namespace

// Ignores the enabled flag, so a switched-off configuration is held to the same rules. Port 443,
// for example, is refused, while 1024 passes.
void CollectorConfiguration::validate() const
{
    const bool valid = NetworkAddress::isLocalIPv4(host) && port >= 1024 && port <= 65535 &&
                       fingerprint.size() == 64 && hexadecimal(fingerprint);
    if (!valid)
        throw MeterError::invalid(
            QStringLiteral("Lokale Pi-Adresse, Port und SHA-256-Zertifikat-Fingerabdruck erforderlich."));
}

QJsonObject CollectorConfiguration::toJson() const
{
    return QJsonObject{
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("fingerprint"), fingerprint},
        {QStringLiteral("enabled"), enabled},
    };
}

CollectorConfiguration CollectorConfiguration::fromJson(const QJsonObject& object)
{
    CollectorConfiguration configuration;
    configuration.host = Json::requireString(object, QStringLiteral("host"));
    // Read with 64 bits to test the range before narrowing: 70000 is loaded and left for
    // validate() to refuse, 3000000000 throws here.
    const qint64 port = Json::requireInteger(object, QStringLiteral("port"));
    // Kept as read so the check can refuse it; only values no int can hold are cut here.
    if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max())
        throw DataError::schema(QStringLiteral("Das Feld „port“ fehlt oder hat einen ungültigen Typ."));
    configuration.port = int(port);
    configuration.fingerprint = Json::requireString(object, QStringLiteral("fingerprint"));
    configuration.enabled = Json::requireBool(object, QStringLiteral("enabled"));
    return configuration;
}
