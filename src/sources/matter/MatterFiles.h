#pragma once

#include "MatterEndpoint.h"
#include "MatterNode.h"

#include <QByteArray>
#include <QList>

// The forms of the Matter nodes file, latest file and day batches; compact
// JSON with sorted keys and exact identifiers.
namespace MatterFiles {

inline constexpr std::uint64_t largestNodeID = 0xFFFFFFEFFFFFFFFFull;

QByteArray encodeNodes(const QList<MatterNode>& nodes);
// Throws DataError or JsonError; a list with a repeated identifier or one
// outside 1 … largestNodeID throws MatterFailure("Ungültiges Matter-Geräteverzeichnis.").
QList<MatterNode> decodeNodes(const QByteArray& bytes);
void validateNodes(const QList<MatterNode>& nodes);

QByteArray encodeEndpoints(const QList<MatterEndpoint>& endpoints);
// Throws DataError or JsonError.
QList<MatterEndpoint> decodeEndpoints(const QByteArray& bytes);

// One finished history batch: the endpoints as a JSON array and a line feed.
QByteArray historyLine(const QList<MatterEndpoint>& endpoints);

} // namespace MatterFiles
