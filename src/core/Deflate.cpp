/*
 * Packs a byte array into a raw deflate stream and unpacks it again with zlib. Packing is done in
 * one call into a buffer sized for the worst case; unpacking goes chunk by chunk, so the size
 * limit is tested before output is kept. Both end the zlib stream before they throw or return,
 * because nothing else would release its memory.
 */
#include "Deflate.h"

#include "DataError.h"

#include <zlib.h>

namespace {

// Negative window bits select a raw stream.
constexpr int rawWindowBits = -15;

[[noreturn]] void damaged()
{
    throw DataError::schema(QStringLiteral("Verdichtete Historie ist beschädigt."));
}

} // namespace

namespace Deflate {

QByteArray compress(const QByteArray& data)
{
    // Zeroed, so zlib finds null allocator hooks and uses its own.
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, rawWindowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw DataError::schema(QStringLiteral("Historie konnte nicht verdichtet werden."));

    QByteArray out;
    // deflateBound() needs the initialised stream. Its worst-case size lets a single Z_FINISH call
    // complete; a smaller buffer would end without Z_STREAM_END.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw DataError::schema(QStringLiteral("Historie konnte nicht verdichtet werden."));
    out.truncate(written);
    return out;
}

std::optional<QByteArray> decompress(QByteArrayView data, qsizetype limit)
{
    z_stream stream{};
    if (inflateInit2(&stream, rawWindowBits) != Z_OK)
        damaged();

    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    char chunk[64 * 1024];
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // A stream cut short ends in Z_BUF_ERROR: no progress is possible.
        if (result != Z_OK && result != Z_STREAM_END) {
            inflateEnd(&stream);
            damaged();
        }
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        // Tested before appending, so the result never grows past the limit; exactly the limit
        // still passes. With a limit of 100 and 60 bytes held, 40 more are accepted and 41 give
        // nothing.
        if (out.size() + produced > limit) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk, produced);
    }
    // Input left over after the stream's end marker means other bytes follow it.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (trailing)
        damaged();
    return out;
}

} // namespace Deflate
