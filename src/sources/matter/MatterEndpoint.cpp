/*
 * Builds the text key of an endpoint and converts the endpoint with its latest values to JSON and
 * back. A measurement that is not there is left out of the object, and reading gives an empty
 * optional for it again, so a round trip keeps "no value" apart from zero.
 */
#include "MatterEndpoint.h"

#include "core/DataError.h"

#include <limits>

QString MatterEndpoint::id() const
{
    // Node 18 with endpoint 2 gives "18:2". MatterEngine.cpp puts the same text together by hand
    // for its lookups, so a change of format has to be made there too.
    return QString::number(nodeID) + u':' + QString::number(endpoint);
}

ExactJson::Value MatterEndpoint::toJson() const
{
    ExactJson::Value json = ExactJson::Value::object();
    json["nodeID"] = nodeID;
    json["endpoint"] = endpoint;
    ExactJson::Value list = ExactJson::Value::array();
    for (const std::uint32_t cluster : clusters)
        list.push_back(cluster);
    json["clusters"] = std::move(list);
    if (watts)
        json["watts"] = watts->toJson();
    if (importedKWh)
        json["importedKWh"] = importedKWh->toJson();
    if (exportedKWh)
        json["exportedKWh"] = exportedKWh->toJson();
    json["status"] = ExactJson::text(status);
    return json;
}

MatterEndpoint MatterEndpoint::fromJson(const ExactJson::Value& json)
{
    ExactJson::requireObject(json);
    MatterEndpoint result;
    result.nodeID = ExactJson::requireUnsigned(json, "nodeID");
    const std::uint64_t endpoint = ExactJson::requireUnsigned(json, "endpoint");
    // Checked before the narrowing cast, which would otherwise turn 65537 into endpoint 1 without
    // notice.
    if (endpoint > std::numeric_limits<std::uint16_t>::max())
        throw DataError::schema(QStringLiteral("Das Feld „endpoint“ fehlt oder hat einen ungültigen Typ."));
    result.endpoint = std::uint16_t(endpoint);
    for (const ExactJson::Value& cluster : ExactJson::requireArray(json, "clusters")) {
        const std::uint64_t number = ExactJson::requireUnsigned(cluster);
        // The same guard for 32 bits: 4294967297 would end up as cluster 1.
        if (number > std::numeric_limits<std::uint32_t>::max())
            throw DataError::schema(
                QStringLiteral("Das Feld „clusters“ fehlt oder hat einen ungültigen Typ."));
        result.clusters.append(std::uint32_t(number));
    }
    const auto optionalValue = [&](const char* key) -> std::optional<MatterValue> {
        if (const ExactJson::Value* value = ExactJson::optionalObject(json, key))
            return MatterValue::fromJson(*value);
        return std::nullopt;
    };
    result.watts = optionalValue("watts");
    result.importedKWh = optionalValue("importedKWh");
    result.exportedKWh = optionalValue("exportedKWh");
    result.status = ExactJson::requireString(json, "status");
    return result;
}
