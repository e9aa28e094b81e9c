/*
 * Turns lists of nodes and endpoints into JSON bytes and back. Decoding parses, demands an array
 * and converts entry by entry, so one bad entry throws and no partial list is returned. Node lists
 * also pass an identifier check once the whole list is read.
 */
#include "MatterFiles.h"

#include "MatterFailure.h"
#include "core/DataError.h"
#include "core/ExactJson.h"

#include <QSet>

namespace MatterFiles {

namespace {

const ExactJson::Value& requireList(const ExactJson::Value& json)
{
    if (!json.is_array())
        throw DataError::schema(QStringLiteral("Die Daten sind keine JSON-Liste."));
    return json;
}

ExactJson::Value endpointList(const QList<MatterEndpoint>& endpoints)
{
    ExactJson::Value list = ExactJson::Value::array();
    for (const MatterEndpoint& endpoint : endpoints)
        list.push_back(endpoint.toJson());
    return list;
}

} // namespace

QByteArray encodeNodes(const QList<MatterNode>& nodes)
{
    // Identifiers are written unchecked; validateNodes() is the separate check for what
    // decodeNodes() will accept later.
    ExactJson::Value list = ExactJson::Value::array();
    for (const MatterNode& node : nodes)
        list.push_back(node.toJson());
    return ExactJson::write(list);
}

QList<MatterNode> decodeNodes(const QByteArray& bytes)
{
    const ExactJson::Value json = ExactJson::parse(bytes);
    QList<MatterNode> nodes;
    for (const ExactJson::Value& entry : requireList(json))
        nodes.append(MatterNode::fromJson(entry));
    validateNodes(nodes);
    return nodes;
}

void validateNodes(const QList<MatterNode>& nodes)
{
    // The set starts empty on each call, so an empty list passes. With the identifiers 5, 7, 5 the
    // third entry finds 5 already seen and throws.
    QSet<std::uint64_t> seen;
    for (const MatterNode& node : nodes) {
        if (node.id < 1 || node.id > largestNodeID || seen.contains(node.id))
            throw MatterFailure(QStringLiteral("Ungültiges Matter-Geräteverzeichnis."));
        seen.insert(node.id);
    }
}

QByteArray encodeEndpoints(const QList<MatterEndpoint>& endpoints)
{
    return ExactJson::write(endpointList(endpoints));
}

QList<MatterEndpoint> decodeEndpoints(const QByteArray& bytes)
{
    const ExactJson::Value json = ExactJson::parse(bytes);
    QList<MatterEndpoint> endpoints;
    for (const ExactJson::Value& entry : requireList(json))
        endpoints.append(MatterEndpoint::fromJson(entry));
    return endpoints;
}

QByteArray historyLine(const QList<MatterEndpoint>& endpoints)
{
    // The line feed ends the batch; encodeEndpoints() gives the same JSON without it.
    return ExactJson::write(endpointList(endpoints)) + '\n';
}

} // namespace MatterFiles
