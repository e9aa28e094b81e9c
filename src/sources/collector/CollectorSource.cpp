/*
 * Maps the collector's sources between structs and JSON. The list functions handle the whole
 * payload and pass each entry through toJson or fromJson, which share one set of keys. Reading
 * tests types and required keys but not whether values make sense. An absent optional field stays
 * distinct from an empty one in both directions.
 */
#include "CollectorSource.h"

#include "core/DataError.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace {

const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind");
const QString kName = QStringLiteral("name");
const QString kEnabled = QStringLiteral("enabled");
const QString kInterval = QStringLiteral("interval");
const QString kHost = QStringLiteral("host");
const QString kUrl = QStringLiteral("url");
// The JSON spelling differs from the member name here, as it does for "watts_path" and
// "time_path".
const QString kTlsName = QStringLiteral("tls_name");
const QString kUsername = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");
const QString kToken = QStringLiteral("token");
const QString kFingerprint = QStringLiteral("fingerprint");
const QString kDevices = QStringLiteral("devices");
const QString kFeed = QStringLiteral("feed");
const QString kWattsPath = QStringLiteral("watts_path");
const QString kTimePath = QStringLiteral("time_path");
const QString kScale = QStringLiteral("scale");

// Never returns, so callers can go on as if the type were right.
[[noreturn]] void wrongType(const QString& key)
{
    throw DataError::schema(QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
}

void put(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

// An empty array gives a present, empty list, which toJson writes back as []; only a missing key
// or null gives an absent one.
std::optional<QStringList> optionalTexts(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        wrongType(key);
    QStringList texts;
    for (const QJsonValue& element : value.toArray()) {
        // Without this test toString would quietly turn a number into an empty text.
        if (!element.isString())
            wrongType(key);
        texts.append(element.toString());
    }
    return texts;
}

} // namespace

// fromJson does not compare "kind" with this list, so an unknown kind is kept and sent back
// unchanged.
const QList<CollectorSource::Kind>& CollectorSource::kinds()
{
    static const QList<Kind> all{
        {QStringLiteral("shelly"), QStringLiteral("Shelly")},
        {QStringLiteral("tapo"), QStringLiteral("Tapo")},
        {QStringLiteral("tuya"), QStringLiteral("Tuya-Cloud")},
        {QStringLiteral("dirigera"), QStringLiteral("IKEA DIRIGERA")},
        {QStringLiteral("matter"), QStringLiteral("Matter-Server")},
        {QStringLiteral("feed"), QStringLiteral("Vorhandener Energie-Feed")},
        {QStringLiteral("json"), QStringLiteral("HTTP-Sensor")},
    };
    return all;
}

QString CollectorSource::newID()
{
    // QUuid writes lower-case digits. The fixed upper case matters because the store compares
    // source IDs exactly when it replaces or removes one.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject CollectorSource::toJson() const
{
    // These five keys are written in every case, matching the ones fromJson requires.
    QJsonObject object{
        {kId, id}, {kKind, kind}, {kName, name}, {kEnabled, enabled}, {kInterval, interval},
    };
    put(object, kHost, host);
    put(object, kUrl, url);
    put(object, kTlsName, tlsName);
    put(object, kUsername, username);
    // A password missing from the collector's answer stays absent, so the source goes back without
    // the key rather than with an empty text.
    put(object, kPassword, password);
    put(object, kToken, token);
    put(object, kFingerprint, fingerprint);
    if (devices)
        object.insert(kDevices, QJsonArray::fromStringList(*devices));
    put(object, kFeed, feed);
    put(object, kWattsPath, wattsPath);
    put(object, kTimePath, timePath);
    if (scale)
        object.insert(kScale, *scale);
    return object;
}

CollectorSource CollectorSource::fromJson(const QJsonObject& object)
{
    // The default already draws a fresh UUID; the required "id" replaces it, so a decoded source
    // keeps its identity.
    CollectorSource source;
    source.id = Json::requireString(object, kId);
    source.kind = Json::requireString(object, kKind);
    source.name = Json::requireString(object, kName);
    source.enabled = Json::requireBool(object, kEnabled);
    source.interval = Json::requireInteger(object, kInterval);
    source.host = Json::optionalString(object, kHost);
    source.url = Json::optionalString(object, kUrl);
    source.tlsName = Json::optionalString(object, kTlsName);
    source.username = Json::optionalString(object, kUsername);
    source.password = Json::optionalString(object, kPassword);
    source.token = Json::optionalString(object, kToken);
    source.fingerprint = Json::optionalString(object, kFingerprint);
    source.devices = optionalTexts(object, kDevices);
    source.feed = Json::optionalString(object, kFeed);
    source.wattsPath = Json::optionalString(object, kWattsPath);
    source.timePath = Json::optionalString(object, kTimePath);
    source.scale = Json::optionalDouble(object, kScale);
    return source;
}

QByteArray CollectorSource::encodeList(const QList<CollectorSource>& sources)
{
    // With no sources this gives "[]", which is how removing the last source reaches the
    // collector.
    QJsonArray array;
    for (const CollectorSource& source : sources)
        array.append(source.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<CollectorSource> CollectorSource::decodeList(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    // Catches well-formed JSON of the wrong shape, such as a single object.
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Quellenliste des Pi ist keine JSON-Liste."));
    QList<CollectorSource> sources;
    for (const QJsonValue& element : document.array()) {
        // toObject would turn a wrong entry into an empty object, and the error would then blame a
        // missing "id" instead of the entry.
        if (!element.isObject())
            throw DataError::schema(
                QStringLiteral("Die Quellenliste des Pi enthält einen ungültigen Eintrag."));
        sources.append(fromJson(element.toObject()));
    }
    return sources;
}
