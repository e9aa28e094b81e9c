/*
 * Turns one TLV element, with everything nested in it, into a value tree. decode reads the first
 * control byte and tag, then element reads scalars itself and hands structures, arrays and lists
 * to container, which calls element again for each member. They share one Reader whose position
 * only moves forward, so control byte, tag and payload have to be read in exactly that order. A
 * failed read anywhere returns nothing through all levels, and the partly built tree is dropped.
 * number and energy work afterwards on the finished values.
 */
#include "MatterTLV.h"

#include <bit>

namespace MatterTLV {

namespace {

// Bounds the recursion between element and container, and so the stack used by input that does
// little but open containers. The outermost container has depth 0, so depths 0 to 15 pass and the
// seventeenth level fails.
constexpr int deepest = 16;

// Keeps a reference to the bytes, which must outlive it. A take or skip that fails leaves the
// position where it was.
class Reader
{
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_at == m_bytes.size(); }

    // Little-endian unsigned integer of `size` bytes.
    std::optional<std::uint64_t> take(int size)
    {
        // A size of 0 succeeds even at the end of the bytes and gives 0; readTag relies on this
        // for elements without a tag.
        if (m_bytes.size() - m_at < size)
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint64_t(std::uint8_t(m_bytes[m_at + i])) << (8 * i);
        m_at += size;
        return value;
    }

    bool skip(std::uint64_t size)
    {
        // The comparison is made unsigned because a length field can hold values up to 2^64 - 1,
        // which would turn negative as qsizetype. Once it has passed, the cast below cannot
        // overflow.
        if (std::uint64_t(m_bytes.size() - m_at) < size)
            return false;
        m_at += qsizetype(size);
        return true;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

constexpr std::uint8_t endOfContainer = 0x18;

// Reads the tag of the control byte; a context tag is kept, the others only skipped.
bool readTag(Reader& reader, std::uint8_t control, std::optional<std::uint64_t>& tag)
{
    // Tag widths in bytes, indexed by the top three bits of the control byte. For example, 0x24 is
    // form 1 with type 0x04: one tag byte, then a one-byte unsigned integer.
    static constexpr int sizes[8] = {0, 1, 2, 4, 2, 4, 6, 8};
    const int form = control >> 5;
    const std::optional<std::uint64_t> value = reader.take(sizes[form]);
    if (!value)
        return false;
    if (form == 1)
        tag = *value;
    return true;
}

std::optional<MatterDataValue> element(Reader& reader, std::uint8_t control, int depth);

std::optional<MatterDataValue> container(Reader& reader, MatterDataValue::Type type, int depth)
{
    if (depth >= deepest)
        return std::nullopt;
    MatterDataValue result;
    result.type = type;
    for (;;) {
        const std::optional<std::uint64_t> control = reader.take(1);
        if (!control)
            return std::nullopt;
        // Has to be tested before the tag and the element are read, since element refuses type
        // 0x18. This is the only successful way out of the loop; running out of bytes first is a
        // failure.
        if (*control == endOfContainer)
            return result;
        std::optional<std::uint64_t> tag;
        if (!readTag(reader, std::uint8_t(*control), tag))
            return std::nullopt;
        std::optional<MatterDataValue> member = element(reader, std::uint8_t(*control), depth + 1);
        if (!member)
            return std::nullopt;
        result.fields.push_back({tag, std::make_shared<const MatterDataValue>(std::move(*member))});
    }
}

std::optional<MatterDataValue> element(Reader& reader, std::uint8_t control, int depth)
{
    const int type = control & 0x1F;
    // The low two bits give the width as a power of two: types 0 to 3 take 1, 2, 4 or 8 bytes.
    if (type <= 0x03) {
        const int size = 1 << type;
        const std::optional<std::uint64_t> raw = reader.take(size);
        if (!raw)
            return std::nullopt;
        // Sign-extend from the element's width.
        const int shift = 64 - 8 * size;
        // The one byte 0xFE gives a shift of 56: it moves to the top of the word, and the signed
        // shift back fills in ones, giving -2. With eight bytes the shift is 0 and nothing
        // changes.
        return MatterDataValue::signedInteger(std::int64_t(*raw << shift) >> shift);
    }
    if (type <= 0x07) {
        const std::optional<std::uint64_t> raw = reader.take(1 << (type - 4));
        if (!raw)
            return std::nullopt;
        return MatterDataValue::unsignedInteger(*raw);
    }
    switch (type) {
    // Booleans and null carry their value in the type itself, so there is no payload to read past.
    case 0x08:
    case 0x09:
    case 0x14:
        return MatterDataValue{};
    case 0x0A: {
        const std::optional<std::uint64_t> raw = reader.take(4);
        if (!raw)
            return std::nullopt;
        return MatterDataValue::floatingPoint(double(std::bit_cast<float>(std::uint32_t(*raw))));
    }
    case 0x0B: {
        const std::optional<std::uint64_t> raw = reader.take(8);
        if (!raw)
            return std::nullopt;
        return MatterDataValue::floatingPoint(std::bit_cast<double>(*raw));
    }
    case 0x15:
        return container(reader, MatterDataValue::Type::Structure, depth);
    case 0x16:
    case 0x17:
        return container(reader, MatterDataValue::Type::List, depth);
    default:
        break;
    }
    if (type >= 0x0C && type <= 0x13) {
        // UTF-8 or octet string: a length of 1, 2, 4 or 8 bytes, then the data.
        const std::optional<std::uint64_t> length = reader.take(1 << ((type - 0x0C) % 4));
        if (!length || !reader.skip(*length))
            return std::nullopt;
        return MatterDataValue{};
    }
    return std::nullopt; // reserved types and a stray end of container
}

} // namespace

std::optional<MatterDataValue> decode(const QByteArray& bytes)
{
    Reader reader(bytes);
    const std::optional<std::uint64_t> control = reader.take(1);
    if (!control)
        return std::nullopt;
    // Read only to move past it; the tag of the outermost element is not part of the result.
    std::optional<std::uint64_t> tag;
    if (!readTag(reader, std::uint8_t(*control), tag))
        return std::nullopt;
    std::optional<MatterDataValue> value = element(reader, std::uint8_t(*control), 0);
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

std::optional<double> number(const MatterDataValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->type) {
    case MatterDataValue::Type::SignedInteger:
        return double(value->signedValue);
    case MatterDataValue::Type::UnsignedInteger:
        return double(value->unsignedValue);
    default:
        return std::nullopt;
    }
}

std::optional<double> energy(const MatterDataValue* value)
{
    if (!value || value->type != MatterDataValue::Type::Structure)
        return std::nullopt;
    for (const MatterDataValue::Field& field : value->fields) {
        // A field without a tag compares unequal to 0 and is passed over. The search ends at the
        // first match even if that field is no integer, and the result is then empty.
        if (field.tag == 0u)
            return number(field.data.get());
    }
    return std::nullopt;
}

} // namespace MatterTLV
