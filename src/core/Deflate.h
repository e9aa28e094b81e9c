#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Raw DEFLATE streams (RFC 1951): no zlib header, no checksum.
namespace Deflate {

QByteArray compress(const QByteArray& data);

// The inflated bytes, or nothing once they would exceed `limit` (decoding
// stops there, so a small stream cannot claim unbounded memory). A stream
// that is damaged, cut short or followed by other bytes throws DataError.
std::optional<QByteArray> decompress(QByteArrayView data, qsizetype limit);

} // namespace Deflate
