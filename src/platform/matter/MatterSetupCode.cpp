/*
 * Turns a setup code into a payload with passcode and discriminator, or into nothing if any check
 * fails. parse() picks the format by prefix: manual codes are cut into decimal groups guarded by a
 * check digit, "MT:" payloads are decoded from base 38 into bytes and read as a run of bit fields.
 * Both paths apply the same passcode rule and keep the code as it was entered.
 */
#include "MatterSetupCode.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Verhoeff's dihedral-group check digit over decimal digits.
constexpr std::array<std::array<int, 10>, 10> multiplication{{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
    {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
    {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8},
    {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2},
    {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
}};
// One row per position, repeating after eight digits.
constexpr std::array<std::array<int, 10>, 8> permutation{{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
    {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
    {5, 8, 0, 3, 7, 9, 6, 1, 4, 2},
    {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
    {9, 4, 5, 3, 1, 2, 6, 8, 7, 0},
    {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
    {2, 7, 9, 3, 8, 0, 6, 4, 1, 5},
    {7, 0, 4, 6, 9, 1, 3, 2, 5, 8},
}};
constexpr std::array<int, 10> inverse{0, 4, 3, 2, 1, 5, 6, 7, 8, 9};

// Works from the right, starting at row 1, as row 0 belongs to the check digit itself. For "236" c
// becomes 3, 1 and 2, and inverse[2] gives 3. Expects digits only.
int checkDigit(const QString& digits)
{
    int c = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int digit = digits.at(digits.size() - 1 - i).digitValue();
        c = multiplication[c][permutation[(i + 1) % 8][digit]];
    }
    return inverse[c];
}

bool validPasscode(std::uint32_t passcode)
{
    if (passcode == 0 || passcode > 99999998)
        return false;
    for (std::uint32_t repeated = 11111111; repeated <= 99999999; repeated += 11111111)
        if (passcode == repeated)
            return false;
    return passcode != 12345678 && passcode != 87654321;
}

std::optional<MatterSetupPayload> manual(const QString& code)
{
    QString digits;
    for (const QChar c : code) {
        if (c == u'-' || c == u' ')
            continue;
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits.append(c);
    }
    if (digits.size() != 11 && digits.size() != 21)
        return std::nullopt;
    if (checkDigit(digits.left(digits.size() - 1)) != digits.back().digitValue())
        return std::nullopt;
    const int first = digits.at(0).digitValue();
    // 8 and 9 are reserved; bit 2 says whether vendor and product follow.
    if (first > 7 || bool(first & 4) != (digits.size() == 21))
        return std::nullopt;
    const std::uint32_t chunk2 = digits.mid(1, 5).toUInt();
    const std::uint32_t chunk3 = digits.mid(6, 4).toUInt();
    // Five digits reach 99999 and four reach 9999, but the groups may hold only 16 and 13 bits.
    if (chunk2 > 0xFFFF || chunk3 > 0x1FFF)
        return std::nullopt;
    MatterSetupPayload payload;
    payload.code = code;
    // The second group gives the low 14 bits and the third the upper 13. With first digit 3 and
    // groups 49701 and 1233 this is 549 + 20201472 = 20202021, and the discriminator becomes 15 <<
    // 8 = 3840.
    payload.passcode = (chunk2 & 0x3FFF) | (chunk3 << 14);
    payload.discriminator = std::uint16_t((((first & 3) << 2) | (chunk2 >> 14)) << 8);
    payload.shortDiscriminator = true;
    if (!validPasscode(payload.passcode))
        return std::nullopt;
    return payload;
}

std::optional<MatterSetupPayload> onboarding(const QString& code)
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.");
    // Several payloads may be joined by '*': the first one is the device's.
    const QString text = code.mid(3).section(u'*', 0, 0);
    std::vector<std::uint8_t> bytes;
    for (qsizetype at = 0; at < text.size(); at += 5) {
        const QString chunk = text.mid(at, 5);
        // Five characters hold three bytes, four hold two and two hold one; a rest of one or three
        // is invalid.
        const int byteCount = chunk.size() == 5 ? 3 : chunk.size() == 4 ? 2 : chunk.size() == 2 ? 1 : 0;
        if (byteCount == 0)
            return std::nullopt;
        std::uint32_t value = 0;
        // The first character is the least significant, so "10" means 1.
        for (qsizetype i = chunk.size() - 1; i >= 0; --i) {
            const qsizetype digit = alphabet.indexOf(chunk.at(i));
            if (digit < 0)
                return std::nullopt;
            value = value * 38 + std::uint32_t(digit);
        }
        // Five characters can reach 38^5 - 1 = 79235167, more than 24 bits hold.
        if (value >> (8 * byteCount))
            return std::nullopt;
        for (int i = 0; i < byteCount; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
    }
    // The fields below add up to 88 bits, so take() stays within the bytes.
    if (bytes.size() < 11)
        return std::nullopt;
    std::size_t bit = 0;
    // Reads the lowest bit of each byte first and moves on with each call, so the calls must keep
    // the order of the fields, skipped ones included.
    auto take = [&](int width) {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i, ++bit)
            value |= std::uint64_t((bytes[bit / 8] >> (bit % 8)) & 1) << i;
        return value;
    };
    const std::uint64_t version = take(3);
    take(16); // vendor
    take(16); // product
    const std::uint64_t flow = take(2);
    take(8); // discovery capabilities
    MatterSetupPayload payload;
    payload.code = code;
    payload.discriminator = std::uint16_t(take(12));
    payload.passcode = std::uint32_t(take(27));
    if (version != 0 || flow > 2 || take(4) != 0 || !validPasscode(payload.passcode))
        return std::nullopt;
    return payload;
}

} // namespace

std::optional<MatterSetupPayload> MatterSetupCode::parse(const QString& code)
{
    if (code.startsWith(QLatin1String("MT:")))
        return onboarding(code);
    return manual(code);
}
