/*
 * Converts lists of meter readings to JSON bytes and back. Both ways of decoding, the object with
 * a version and the bare array of the start data, hand their array to one shared loop, so a single
 * malformed element rejects the whole input. Only the JSON shape is judged here; a duplicate day,
 * an impossible date or an unfamiliar version number passes through to the caller.
 */
#include "MeterFile.h"

#include "core/DataError.h"
#include "core/Json.h"

namespace {

QList<MeterReading> readingsFrom(const QJsonArray& array, const QString& key)
{
    QList<MeterReading> readings;
    readings.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw DataError::schema(
                QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
        readings.append(MeterReading::fromJson(element.toObject()));
    }
    return readings;
}

} // namespace

QByteArray MeterFile::encoded() const
{
    QJsonArray array;
    for (const MeterReading& reading : readings)
        array.append(reading.toJson());
    const QJsonObject object{{QStringLiteral("version"), version}, {QStringLiteral("readings"), array}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

MeterFile MeterFile::decode(const QByteArray& bytes)
{
    const QJsonObject object =
        Json::parseObject(bytes, QStringLiteral("Die Zählerdatei hat nicht das erwartete Format."));
    MeterFile file;
    // Any integer is accepted at this point; MeterRepository refuses every version but 1 after
    // decoding.
    file.version = Json::requireInteger(object, QStringLiteral("version"));
    file.readings =
        readingsFrom(Json::requireArray(object, QStringLiteral("readings")), QStringLiteral("readings"));
    return file;
}

QList<MeterReading> MeterFile::decodeReadings(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Startdaten sind keine Liste von Zählerständen."));
    return readingsFrom(document.array(), QStringLiteral("readings"));
}
