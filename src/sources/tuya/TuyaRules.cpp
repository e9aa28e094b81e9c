/*
 * Holds the stateless rules for Tuya data: which ids are allowed, how raw readings become physical
 * values, how a request is signed and how sockets are exported as CSV. decode first confirms from
 * the information and the model that the device is a socket with power measurement, then finds
 * each reading's schema and status by their common code and passes both to scaled. Doubts about
 * the device throw, whereas doubts about a single reading only leave it empty.
 */
#include "TuyaRules.h"

#include "core/NumberText.h"
#include "sources/tapo/TapoError.h"

#include <QJsonDocument>
#include <QStringList>
#include <cmath>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace {

const QString notASocket = QStringLiteral("Kein bestätigtes Tuya-Messsteckdosenmodell.");
const QString noPowerMeter = QStringLiteral("Steckdose besitzt keine bestätigte Leistungsmessung.");

// The first element of a list of objects whose "code" is the given text.
std::optional<QJsonObject> firstWithCode(const QJsonArray& list, const QString& code)
{
    for (const QJsonValue& element : list) {
        // toObject gives an empty object for any other element, which has no code and is passed
        // over.
        const QJsonObject object = element.toObject();
        const QJsonValue member = object.value(QStringLiteral("code"));
        if (member.isString() && member.toString() == code)
            return object;
    }
    return std::nullopt;
}

// A reading counts only if the model describes it and the status list contains it; either one
// alone gives no value.
std::optional<double> dataPoint(const QJsonArray& schemas, const QJsonArray& values, const QString& code,
                                const QString& unit)
{
    const std::optional<QJsonObject> schema = firstWithCode(schemas, code);
    if (!schema)
        return std::nullopt;
    const std::optional<QJsonObject> status = firstWithCode(values, code);
    if (!status || !status->contains(QStringLiteral("value")))
        return std::nullopt;
    return TuyaRules::scaled(status->value(QStringLiteral("value")), *schema, unit);
}

// Doubling the inner quotes keeps the field in one piece: A"B becomes "A""B", and semicolons or
// line breaks in a name do not split the row.
QString quoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString number(const std::optional<double>& value)
{
    // An unmeasured value becomes an empty field, so it cannot be mistaken for a real 0.
    return value ? NumberText::fixed(*value, 3) : QString();
}

QString hex(const unsigned char* bytes, unsigned int length, bool upper)
{
    // The length is passed explicitly because a digest may contain zero bytes.
    const QByteArray raw(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    const QString text = QString::fromLatin1(raw.toHex());
    return upper ? text.toUpper() : text;
}

} // namespace

namespace TuyaRules {

// Because only ASCII letters and digits pass, an id can go into a path, a header or the signed
// text without escaping. The limit of 64 counts UTF-8 bytes, and an umlaut fails by its bytes.
bool validID(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 64)
        return false;
    for (const char c : bytes) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!allowed)
            return false;
    }
    return true;
}

// Raw 1234 with scale 1 and the expected unit gives 123.4. Whatever the schema does not clearly
// confirm yields no value, so a reading may be missing but is never guessed.
std::optional<double> scaled(const QJsonValue& raw, const QJsonObject& schema, const QString& unit)
{
    const QJsonValue type = schema.value(QStringLiteral("type"));
    if (!type.isString() || type.toString() != QLatin1String("Integer"))
        return std::nullopt;
    // isDouble() is false for booleans, so true never counts as 1.
    if (!raw.isDouble())
        return std::nullopt;
    const double value = raw.toDouble();
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;

    const QJsonValue valuesText = schema.value(QStringLiteral("values"));
    if (!valuesText.isString())
        return std::nullopt;
    QJsonParseError parseError;
    // The limits arrive as JSON text inside a JSON string and therefore need a second parse.
    const QJsonDocument document = QJsonDocument::fromJson(valuesText.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject limits = document.object();

    const QJsonValue unitMember = limits.value(QStringLiteral("unit"));
    // Units are compared, never converted: a schema in "kW" gives no value where "W" is asked.
    if (!unitMember.isString() || unitMember.toString() != unit)
        return std::nullopt;
    const QJsonValue scaleMember = limits.value(QStringLiteral("scale"));
    if (!scaleMember.isDouble())
        return std::nullopt;
    const double scale = scaleMember.toDouble();
    // The scale is a count of decimal places, so it must be whole; up to 9 the divisor stays at or
    // below 1e9.
    if (scale != std::floor(scale) || scale < 0 || scale > 9)
        return std::nullopt;
    // Both limits apply to the raw number before scaling: with max 50000 and scale 1, raw 50000
    // still passes and gives 5000. A limit that is absent or no number is not tested.
    const QJsonValue minimum = limits.value(QStringLiteral("min"));
    if (minimum.isDouble() && minimum.toDouble() > value)
        return std::nullopt;
    const QJsonValue maximum = limits.value(QStringLiteral("max"));
    if (maximum.isDouble() && maximum.toDouble() < value)
        return std::nullopt;
    return value / std::pow(10.0, scale);
}

TuyaMeter decode(const QString& id, const QJsonObject& info, const QJsonObject& deviceModel,
                 const QJsonArray& values, const QDateTime& now)
{
    if (!validID(id) || info.isEmpty())
        throw TapoError(notASocket);
    const QJsonValue infoID = info.value(QStringLiteral("id"));
    // The answer must name the very device that was asked for, or its readings would be stored
    // under the wrong id.
    if (!infoID.isString() || infoID.toString() != id)
        throw TapoError(notASocket);
    const QJsonValue category = deviceModel.value(QStringLiteral("category"));
    if (!category.isString() ||
        (category.toString() != QLatin1String("cz") && category.toString() != QLatin1String("pc")))
        throw TapoError(notASocket);
    const QJsonValue schemaMember = deviceModel.value(QStringLiteral("status"));
    if (!schemaMember.isArray())
        throw TapoError(notASocket);
    const QJsonArray schemas = schemaMember.toArray();
    for (const QJsonValue& element : schemas) {
        if (!element.isObject())
            throw TapoError(notASocket);
    }
    // Only the description of the power reading is required. If its value is missing or out of
    // range, the socket is still returned, with empty watts.
    if (!firstWithCode(schemas, QStringLiteral("cur_power")))
        throw TapoError(noPowerMeter);

    TuyaMeter meter;
    meter.id = id;
    const QJsonValue name = info.value(QStringLiteral("name"));
    meter.name = name.isString() ? name.toString() : TuyaMeter::defaultName;
    meter.watts = dataPoint(schemas, values, QStringLiteral("cur_power"), QStringLiteral("W"));
    meter.volts = dataPoint(schemas, values, QStringLiteral("cur_voltage"), QStringLiteral("V"));
    const std::optional<double> milliamps =
        dataPoint(schemas, values, QStringLiteral("cur_current"), QStringLiteral("mA"));
    // The cloud gives milliamperes and the meter holds amperes: 450 becomes 0.45, and a missing
    // value stays missing.
    if (milliamps)
        meter.amps = *milliamps / 1000.0;
    const QJsonValue online = info.value(QStringLiteral("online"));
    // Anything but a JSON true counts as offline, a missing member included.
    meter.online = online.isBool() && online.toBool();
    meter.received = now;
    meter.status = TuyaMeter::cloudStatus;
    return meter;
}

QString csv(const QList<TuyaMeter>& meters)
{
    QStringList lines;
    for (const TuyaMeter& meter : meters) {
        // The order must match the heading in the return statement below. No line break follows
        // the last row, and an empty list gives the heading line alone.
        const QStringList fields{quoted(meter.name),
                                 quoted(meter.id),
                                 number(meter.watts),
                                 number(meter.volts),
                                 number(meter.amps),
                                 meter.received.toUTC().toString(Qt::ISODate),
                                 meter.online ? QStringLiteral("true") : QStringLiteral("false"),
                                 quoted(meter.status)};
        lines.append(fields.join(QLatin1Char(';')));
    }
    return QStringLiteral("Gerät;ID;W;V;A;Cloud-Abruf;Online;Status\n") + lines.join(QLatin1Char('\n'));
}

// Signs client ID, token, timestamp, method, body hash and path, joined in exactly this order. The
// empty line before the path stands for signed headers, of which there are none. Each part must
// equal what is sent, down to the query.
QString signature(const QString& clientID, const QString& secret, const QString& token,
                  const QString& timestamp, const QString& path)
{
    static const unsigned char emptyBody = 0;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // A GET has no body, so the hash is taken over zero bytes; the pointer merely has to be valid.
    SHA256(&emptyBody, 0, digest);
    // The body hash goes in as lower-case hex, while the finished signature is upper-case;
    // swapping either changes the result.
    const QString bodyHash = hex(digest, SHA256_DIGEST_LENGTH, false);
    const QByteArray toSign =
        (clientID + token + timestamp + QStringLiteral("GET\n") + bodyHash + QStringLiteral("\n\n") + path)
            .toUtf8();
    const QByteArray key = secret.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC sets length to the bytes written, 32 for SHA-256, which gives a signature of 64
    // characters.
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(toSign.constData()), static_cast<size_t>(toSign.size()), mac,
         &length);
    return hex(mac, length, true);
}

} // namespace TuyaRules
