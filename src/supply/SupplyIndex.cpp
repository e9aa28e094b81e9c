/*
 * Converts the monthly index series to JSON and back, as an array with one object per month.
 * Reading goes from bytes to document, array and entry, and the first bad piece ends it with an
 * exception, so a partly read series is never returned.
 */
#include "SupplyIndex.h"

#include "core/DataError.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

QJsonObject SupplyIndex::toJson() const
{
    return {{QStringLiteral("month"), month},
            {QStringLiteral("value"), value},
            {QStringLiteral("source"), source},
            {QStringLiteral("retrieved"), retrieved},
            {QStringLiteral("automatic"), automatic}};
}

SupplyIndex SupplyIndex::fromJson(const QJsonObject& object)
{
    // The values are assigned by position, so their order must stay that of the struct's members.
    return {Json::requireString(object, QStringLiteral("month")),
            Json::requireDouble(object, QStringLiteral("value")),
            Json::requireString(object, QStringLiteral("source")),
            Json::requireString(object, QStringLiteral("retrieved")),
            Json::requireBool(object, QStringLiteral("automatic"))};
}

namespace SupplyIndexes {

QList<SupplyIndex> fromJson(const QJsonArray& array)
{
    QList<SupplyIndex> result;
    result.reserve(array.size());
    for (const QJsonValue& element : array) {
        // toObject() would give an empty object for other types, and the error would then name a
        // missing key.
        if (!element.isObject())
            throw DataError::schema(
                QStringLiteral("Die BELIX-Reihe enthält einen Eintrag, der kein Objekt ist."));
        result.append(SupplyIndex::fromJson(element.toObject()));
    }
    return result;
}

QJsonArray toJson(const QList<SupplyIndex>& indexes)
{
    QJsonArray array;
    for (const SupplyIndex& index : indexes)
        array.append(index.toJson());
    return array;
}

QList<SupplyIndex> decode(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    // array() is empty for a document holding an object, which would pass as an empty series.
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die BELIX-Reihe ist keine JSON-Liste."));
    return fromJson(document.array());
}

QByteArray encoded(const QList<SupplyIndex>& indexes)
{
    return QJsonDocument(toJson(indexes)).toJson(QJsonDocument::Indented);
}

} // namespace SupplyIndexes
